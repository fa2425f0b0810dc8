import { useCallback, useEffect, useRef, useState } from 'react';
import { testConnection } from '../../gateway/dispatch';
import { testTexts } from './catalogue';

export type ConnectionTestStatus = 'idle' | 'loading' | 'success' | 'error';

export interface ConnectionTestState {
  status: ConnectionTestStatus;
  msg: string;
}

const IDLE: ConnectionTestState = { status: 'idle', msg: '' };

/**
 * One card's connection test. Only the answer of the latest run counts: a
 * reset (an edit of the card's address, key or model) or leaving the panel
 * drops the answer of a run still under way.
 */
export function useConnectionTest() {
  const [state, setState] = useState<ConnectionTestState>(IDLE);
  const generation = useRef(0);
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  /** `refusal`: why the card's key may not go to this address; the test then sends nothing and says so. */
  const run = useCallback((baseUrl: string, apiKey: string, modelId: string, refusal?: string) => {
    const mine = ++generation.current;
    const settle = (next: ConnectionTestState) => {
      if (generation.current === mine) setState(next);
    };
    if (!modelId.trim()) {
      settle({ status: 'error', msg: testTexts.needModelId });
      return;
    }
    if (refusal) {
      settle({ status: 'error', msg: refusal });
      return;
    }
    settle({ status: 'loading', msg: '' });
    testConnection({ baseUrl, apiKey, modelId }).then(
      (r) => settle({ status: r.ok ? 'success' : 'error', msg: r.msg }),
      (e: unknown) => settle({ status: 'error', msg: testTexts.thrown(e instanceof Error ? e.message : String(e)) }),
    );
  }, []);

  const reset = useCallback(() => {
    generation.current += 1;
    setState((s) => (s.status === 'idle' && s.msg === '' ? s : IDLE));
  }, []);

  return { ...state, run, reset };
}

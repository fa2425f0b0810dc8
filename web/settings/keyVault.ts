/**
 * The key vault: API keys and the WeChat secret, encrypted under a device key
 * that never leaves the browser profile's database. The settings hold the
 * keys in memory only; this is the one place where they survive a restart.
 * Here: the start-up synchronisation that fills the settings from the stored
 * record, and the write-back of every later change (the record's shape is in
 * secretsRecord.ts, its encrypted storage in secretsStorage.ts and
 * deviceKey.ts).
 *
 * Nothing here ever logs, throws or returns a secret in an error: every
 * operation turns failure into null or false.
 */
import { holdWindowClose } from '../bridge';
import { categoryLabels } from '../gateway/models';
import { ownEntry } from '../gateway/ownEntry';
import { useNoticeStore } from '../core/noticeStore';
import { exposeForTests } from '../core/testHooks';
import { keptKeyTexts, modelCategoryKeys } from './catalogue';
import { forgetDeviceKeyLookup } from './deviceKey';
import { keyAddressOf } from './keyAddress';
import { stripLegacySecrets } from './legacySecrets';
import { collectSecrets, configIds, emptySecrets, isEmptySecrets, ownText, sameSecrets, text, type SecretsRecord } from './secretsRecord';
import { loadSecrets, saveSecrets } from './secretsStorage';
import { openSettings, settingsWereSetAside, useSettingsStore } from './settingsStore';
import type { KeptModelKey, KeyAddresses, ModelConfig, ModelConfigs, SettingsState } from './types';

/** Write-back delay after the last change of a secret. */
export const VAULT_WRITE_DELAY_MS = 400;

const ownOr = (own: unknown, stored: string | undefined) => (text(own) !== '' ? text(own) : (stored ?? ''));

/** The category an id of the form "<category>-<time>" names, or empty. */
const categoryOfId = (id: string): string => modelCategoryKeys.find((c) => id.startsWith(`${c}-`)) ?? '';

interface Filled {
  patch: Partial<SettingsState>;
  /** Ids of the keys kept at this start whose configurations the settings held at the last. */
  newlyKept: string[];
}

/**
 * The settings with the vault's keys filled in, keys already in memory (plain
 * keys of an older version) winning, and each filled key bound to the address
 * it was entered for. A key whose address is not on record (a plain key, a
 * record of an older version) is bound to the address the settings hold now,
 * but only when those settings were used whole: after a repair the address
 * beside it may be a default the user never chose, so it is bound to none and
 * has to be entered again before it is sent anywhere.
 *
 * A key whose configuration the settings no longer hold is kept, whatever
 * made the configuration disappear: only the user removes a key.
 */
function fillFromVault(vault: SecretsRecord, setAside: boolean): Filled {
  const s = useSettingsStore.getState();
  const unknownAddress = (current: unknown) => (setAside ? '' : keyAddressOf(current));
  const storedModelKey = (id: string) => ownText(vault.modelApiKeys, id) ?? ownText(vault.keptModelKeys, id);
  const bound: KeyAddresses = { ...s.keyAddresses, models: { ...s.keyAddresses?.models } };
  const modelConfigs: ModelConfigs = {};
  for (const [category, list] of Object.entries(s.modelConfigs) as [keyof ModelConfigs, ModelConfig[] | undefined][]) {
    modelConfigs[category] = Array.isArray(list)
      ? list.map((c) => {
          const apiKey = ownOr(c.apiKey, storedModelKey(c.id));
          if (apiKey !== '' && typeof c.id === 'string' && ownText(bound.models, c.id) === undefined) {
            const fromVault = text(c.apiKey) === '' ? ownText(vault.keyAddresses?.models, c.id) : undefined;
            bound.models[c.id] = fromVault ?? unknownAddress(c.baseUrl);
          }
          return { ...c, apiKey };
        })
      : list;
  }
  const globalKey = ownOr(s.globalApi?.apiKey, vault.globalApiKey);
  if (globalKey !== '' && bound.global === undefined) {
    const fromVault = text(s.globalApi?.apiKey) === '' ? vault.keyAddresses?.global : undefined;
    bound.global = fromVault ?? unknownAddress(s.globalApi?.baseUrl);
  }

  const ids = configIds(s);
  const keptModelKeys: Record<string, KeptModelKey> = { ...s.keptModelKeys };
  const newlyKept: string[] = [];
  const keep = (id: string, apiKey: string, wasShown: boolean) => {
    if (ids.has(id) || apiKey === '' || Object.prototype.hasOwnProperty.call(keptModelKeys, id)) return;
    const label = vault.modelKeyLabels ? ownEntry(vault.modelKeyLabels, id) : undefined;
    keptModelKeys[id] = { apiKey, name: label?.name ?? '', category: label?.category || categoryOfId(id) };
    bound.models[id] = ownText(vault.keyAddresses?.models, id) ?? '';
    if (wasShown) newlyKept.push(id);
  };
  for (const [id, key] of Object.entries(vault.modelApiKeys)) keep(id, key, true);
  for (const [id, key] of Object.entries(vault.keptModelKeys ?? {})) keep(id, key, false);

  return {
    patch: {
      modelConfigs,
      globalApi: { ...s.globalApi, apiKey: globalKey },
      comfyui: { ...s.comfyui, apiKey: ownOr(s.comfyui?.apiKey, vault.comfyApiKey) },
      wechat: { ...s.wechat, appSecret: ownOr(s.wechat?.appSecret, vault.wechatAppSecret) },
      keyAddresses: bound,
      keptModelKeys,
    },
    newlyKept,
  };
}

interface VaultRun {
  ready: Promise<void>;
  settle: () => void;
  started: boolean;
  /** True while the vault itself replaces the settings state. */
  applying: boolean;
  baseline: SecretsRecord | null;
  timer: ReturnType<typeof setTimeout> | null;
  /** The write-back under way, until it has ended. */
  writing: Promise<void> | null;
  unsubscribe: (() => void) | null;
}

function newRun(): VaultRun {
  let settle!: () => void;
  const ready = new Promise<void>((resolve) => (settle = resolve));
  return { ready, settle, started: false, applying: false, baseline: null, timer: null, writing: null, unsubscribe: null };
}

let run = newRun();

/** Replaces settings state on the vault's behalf, unseen by the write-back. */
function applyToSettings(patch: Partial<SettingsState>): void {
  run.applying = true;
  try {
    useSettingsStore.setState(patch);
  } finally {
    run.applying = false;
  }
}

/** How long the notice of configurations not restored stays: long enough to be read, and to reach for. */
const KEPT_KEYS_NOTICE_MS = 30_000;

/** Tells the user, once, which configurations were not restored and that their keys are kept. */
function tellKeptKeys(ids: string[]): void {
  const kept = useSettingsStore.getState().keptModelKeys;
  const names = ids.map((id) => {
    const entry = ownEntry(kept, id);
    const category = entry ? ownEntry<string>(categoryLabels, entry.category) : undefined;
    return keptKeyTexts.configName(entry?.name || id, category);
  });
  try {
    useNoticeStore.getState().push({
      tone: 'error',
      title: keptKeyTexts.noticeTitle(names),
      detail: keptKeyTexts.noticeDetail,
      ttl: KEPT_KEYS_NOTICE_MS,
      action: { label: keptKeyTexts.noticeAction, onClick: () => openSettings('keys') },
    });
  } catch {
    /* without the notice store the keys panel still lists them */
  }
}

async function synchronise(): Promise<void> {
  if (typeof window === 'undefined') return;
  const vault = await loadSecrets();
  let newlyKept: string[] = [];
  // plain keys of an older version are bound like the keys of a record without addresses
  if (vault || !isEmptySecrets(collectSecrets(useSettingsStore.getState()))) {
    const filled = fillFromVault(vault ?? emptySecrets(), settingsWereSetAside());
    newlyKept = filled.newlyKept;
    const kept = Object.keys(filled.patch.keptModelKeys ?? {});
    if (kept.length > 0) {
      console.warn(`[vault] keys of ${kept.length} configuration(s) the settings do not hold are kept: ${kept.join(', ')}`);
    }
    applyToSettings(filled.patch);
  }
  const second = collectSecrets(useSettingsStore.getState());
  if (!sameSecrets(second, vault ?? emptySecrets())) await saveSecrets(second);
  stripLegacySecrets();
  applyToSettings({});
  if (newlyKept.length > 0) tellKeptKeys(newlyKept);
}

/** Writes the settings' secrets now; never before the start-up synchronisation has filled the settings. */
function writeBack(current: VaultRun): Promise<void> {
  const writing: Promise<void> = current.ready
    .then(async () => {
      if (run !== current) return;
      await saveSecrets(collectSecrets(useSettingsStore.getState()));
    })
    .finally(() => {
      if (current.writing === writing) current.writing = null;
    });
  current.writing = writing;
  return writing;
}

/**
 * A change of a secret still waiting for its write is written at once;
 * settles when the vault holds the settings' secrets (or the write failed).
 * Run as the page is about to close.
 */
export function flushKeyVault(): Promise<void> {
  const current = run;
  if (current.timer) {
    clearTimeout(current.timer);
    current.timer = null;
    return writeBack(current);
  }
  return current.writing ?? Promise.resolve();
}

function installWriteBack(current: VaultRun): void {
  const schedule = () => {
    if (current.timer) clearTimeout(current.timer);
    current.timer = setTimeout(() => {
      current.timer = null;
      void writeBack(current);
    }, VAULT_WRITE_DELAY_MS);
  };
  current.baseline = collectSecrets(useSettingsStore.getState());
  current.unsubscribe = useSettingsStore.subscribe((state) => {
    const record = collectSecrets(state);
    if (current.applying) {
      // the vault's own fill: it is what the vault already holds, unless a
      // change of the user is still waiting to be written
      if (!current.timer) current.baseline = record;
      return;
    }
    if (current.baseline && sameSecrets(record, current.baseline)) return;
    current.baseline = record;
    schedule();
  });
}

/**
 * Starts the start-up synchronisation in the background and subscribes the
 * write-back. Called once per start, right after the settings store exists.
 */
export function startKeyVault(): Promise<void> {
  if (run.started) return run.ready;
  const current = run;
  current.started = true;
  exposeForTests('keyVaultReady', keyVaultReady);
  const sync = synchronise().catch(() => {
    /* every step already turns failure into "no vault" */
  });
  installWriteBack(current);
  if (typeof window !== 'undefined') {
    // a key typed just before the window closes is written before it goes
    window.addEventListener('beforeunload', () => {
      if (run === current) holdWindowClose(flushKeyVault());
    });
  }
  void sync.then(() => {
    if (run !== current) return;
    current.baseline = collectSecrets(useSettingsStore.getState());
    current.settle();
  });
  return current.ready;
}

/**
 * Settles when this start's synchronisation has ended: from then on the
 * settings hold the stored keys. Waiting callers may ask before it starts.
 */
export function keyVaultReady(): Promise<void> {
  return run.ready;
}

/** Test hook: forgets this start's synchronisation and write-back. */
export function resetKeyVault(): void {
  if (run.timer) clearTimeout(run.timer);
  run.unsubscribe?.();
  run.settle();
  run = newRun();
  forgetDeviceKeyLookup();
}

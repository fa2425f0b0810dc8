import { CircleCheck, RefreshCw, TriangleAlert } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { isDesktopShell } from '../../../bridge';
import { checkForUpdate, getAppVersion, installUpdate, type UpdateCheckResult } from '../../../bridge/desktop';
import { bridgeErrorText } from '../../../bridge';
import { useSettingsStore } from '../../settingsStore';
import { updateTexts as t } from '../catalogue';
import { SettingsButton } from '../kit/SettingsButton';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { SettingsRow } from '../kit/SettingsRow';
import { ToggleRow } from './groupRows';

/** Width of the bar while the package's size is not known. */
const UNKNOWN_SIZE_WIDTH = 8;

function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

function LastChecked() {
  const last = useSettingsStore((s) => s.update.lastChecked);
  if (!last) return null;
  const when = new Date(last);
  return (
    <div className="stg-update-last">
      {t.lastChecked}
      {Number.isNaN(when.getTime()) ? last : when.toLocaleString('zh-CN')}
    </div>
  );
}

/** The program's version, checking for a newer one, and downloading and installing it. */
export function UpdatePanel() {
  const desktop = isDesktopShell();
  const alive = useAlive();
  const [version, setVersion] = useState<string>(desktop ? t.versionPending : t.browserPreview);
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [percent, setPercent] = useState<number | null>(null);
  // Read and set in the same event, so a second click of a double click sees the first.
  const busy = useRef(false);

  useEffect(() => {
    if (!desktop) return;
    void getAppVersion().then((v) => {
      if (alive.current && v) setVersion(v);
    });
  }, [desktop, alive]);

  const check = async () => {
    if (busy.current) return;
    busy.current = true;
    setChecking(true);
    setResult(null);
    const found = await checkForUpdate();
    useSettingsStore.getState().setUpdate({ lastChecked: new Date().toISOString() });
    busy.current = false;
    if (!alive.current) return;
    setResult(found);
    setChecking(false);
  };

  const install = async (update: Extract<UpdateCheckResult, { kind: 'available' }>['update']) => {
    if (busy.current) return;
    busy.current = true;
    setInstalling(true);
    setPercent(null);
    try {
      await installUpdate(update, (p) => {
        if (alive.current) setPercent(p.percent);
      });
    } catch (error) {
      busy.current = false;
      if (!alive.current) return;
      setInstalling(false);
      setPercent(null);
      setResult({ kind: 'error', message: bridgeErrorText(error) });
    }
  };

  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <ToggleRow group="update" field="autoCheck" {...t.autoCheck} />
      <SettingsRow label={t.version.label} desc={desktop ? t.version.descDesktop : t.version.descBrowser}>
        <div className="stg-version">
          <span className="stg-version-text">v{version}</span>
          <SettingsButton
            size="sm"
            variant="primary"
            icon={RefreshCw}
            loading={checking}
            disabled={!desktop || installing}
            onClick={() => void check()}
          >
            {t.check}
          </SettingsButton>
        </div>
      </SettingsRow>
      {checking ? (
        <div className="stg-update-box">{t.checking}</div>
      ) : result?.kind === 'unsupported' ? (
        <div className="stg-update-box">{t.unsupported}</div>
      ) : result?.kind === 'latest' ? (
        <div className="stg-update-box is-ok">
          <CircleCheck size={14} />
          {t.latest}
          {result.current ? t.latestVersion(result.current) : null}
        </div>
      ) : result?.kind === 'error' ? (
        <div className="stg-update-box is-err">
          <TriangleAlert size={14} />
          {t.failed}
          {result.message}
        </div>
      ) : result?.kind === 'available' ? (
        <div className="stg-update-box is-available">
          <div className="stg-update-head">
            <b>{t.available(result.version)}</b>
            <span className="stg-update-current">{t.current(result.current)}</span>
          </div>
          {result.notes ? <div className="stg-update-notes">{result.notes}</div> : null}
          {installing ? (
            <>
              <div
                className="stg-progress"
                role="progressbar"
                aria-label={t.progressLabel}
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={percent ?? undefined}
              >
                <div className="stg-progress-fill" style={{ width: `${percent ?? UNKNOWN_SIZE_WIDTH}%` }} />
              </div>
              <div className="stg-update-progress-text">{percent === null ? t.downloading : t.downloadingPercent(percent)}</div>
            </>
          ) : (
            <SettingsButton size="sm" variant="primary" onClick={() => void install(result.update)} className="stg-update-install">
              {t.install}
            </SettingsButton>
          )}
        </div>
      ) : null}
      <LastChecked />
    </>
  );
}

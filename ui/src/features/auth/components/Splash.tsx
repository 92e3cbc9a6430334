import { useEffect, useRef, useState } from 'react';
import { config } from '@/lib/config';
import { useTheme } from '@/lib/theme';
import { appInfo } from '@/platform/services';
import { runStartup } from '../model/startup';
import { READY_TEXT, SPLASH_STEPS, TAGLINE, exitAt, stepShowAt } from '../model/splashTiming';

const COLOURS = {
  light: { background: '#f4f2ee', ink: '#17171a' },
  dark: { background: '#111114', ink: '#f4f4f5' },
};

// The start-up screen: runs the start-up sequence and calls onDone when the app may show its pages.
export function Splash({ onDone }: { onDone: () => void }) {
  const theme = useTheme();
  const [step, setStep] = useState(0);
  const [update, setUpdate] = useState<{ text: string; percent: number | null } | null>(null);
  const [version, setVersion] = useState('');
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    let left = false;
    const timers: ReturnType<typeof setTimeout>[] = [];
    const t0 = Date.now();
    let lastShownAt = t0;
    appInfo().then((info) => setVersion(info.version), () => {});
    runStartup({
      step(k) {
        const at = stepShowAt(t0, k, Date.now());
        lastShownAt = Math.max(lastShownAt, at);
        timers.push(setTimeout(() => !left && setStep((s) => Math.max(s, k)), at - Date.now()));
        setUpdate(null);
      },
      update(text, percent) {
        if (!left) setUpdate({ text, percent });
      },
    }).then(
      (outcome) => {
        if (outcome === 'restarting' || left) return;
        timers.push(setTimeout(() => !left && onDone(), exitAt(t0, lastShownAt) - Date.now()));
      },
      (error) => {
        console.error('[startup] failed:', error);
        if (!left) onDone();
      },
    );
    // Leaving the splash stops the sequence's display at once.
    return () => {
      left = true;
      timers.forEach(clearTimeout);
    };
  }, [onDone]);

  const colours = COLOURS[theme];
  const percent = update ? (update.percent ?? 0) : Math.round((step / 3) * 100);
  const status = update ? update.text : step === 3 ? READY_TEXT : SPLASH_STEPS[Math.max(0, step - 1)];

  return (
    <main className="splash" style={{ background: colours.background, color: colours.ink }} aria-label="Starting Lumora Desktop">
      <div className="splash-brand">
        <img src="/images/logo_light.png" alt="" width={72} height={72} />
        <div className="splash-org">{config.organisationName}</div>
      </div>
      <p className="splash-tagline">{TAGLINE}</p>
      <ol className="splash-steps">
        {SPLASH_STEPS.map((name, i) => (
          <li key={name} data-state={step > i + 1 || step === 3 ? 'done' : step === i + 1 ? 'active' : 'waiting'}>
            {name}
          </li>
        ))}
      </ol>
      <div className="splash-progress" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
        <div className="splash-bar" style={{ width: `${percent}%`, background: colours.ink }} />
      </div>
      <div className="splash-status">
        <span data-testid="splash-status">{status}</span>
        <span className="splash-percent">{percent} %</span>
      </div>
      <div className="splash-version">{version ? `v${version}` : ''}</div>
    </main>
  );
}

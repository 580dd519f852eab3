// Small controls the settings tabs share.
import { RefreshCw, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

interface RefreshButtonProps {
  title: string;
  busy: boolean;
  disabled?: boolean;
  onClick: () => void;
}

/** The square button beside a list that reads the list again; its icon turns while busy. */
export function RefreshButton({ title, busy, disabled = busy, onClick }: RefreshButtonProps) {
  return (
    <button type="button" className="refresh-projects-btn" title={title} disabled={disabled} onClick={onClick}>
      <RefreshCw className={busy ? 'w-4 h-4 spin' : 'w-4 h-4'} aria-hidden="true" />
    </button>
  );
}

interface CheckboxSettingProps {
  checked: boolean;
  disabled?: boolean;
  icon: LucideIcon;
  label: ReactNode;
  hint: ReactNode;
  onChange: (checked: boolean) => void;
  /** Shown after the label, inside it. */
  after?: ReactNode;
}

/** A tick-box setting: the box, an icon and its text on one line, the hint below. */
export function CheckboxSetting({ checked, disabled, icon: Icon, label, hint, onChange, after }: CheckboxSettingProps) {
  return (
    <div className="setting-item checkbox">
      <label>
        <input
          type="checkbox"
          checked={checked}
          disabled={disabled}
          onChange={(event) => onChange(event.target.checked)}
        />
        <Icon className="w-4 h-4" aria-hidden="true" />
        {label}
        {after}
      </label>
      <p className="setting-hint">{hint}</p>
    </div>
  );
}

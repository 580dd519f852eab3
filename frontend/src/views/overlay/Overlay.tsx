// What the user sees while dictating: whether the microphone is live, a status line, labels
// about the reply context and the last rewrite, the live transcript, the level, warnings and
// the product's mark. A click anywhere on it stops the dictation.
import { LoaderCircle, Mic, MicOff } from 'lucide-react';
import { useLayoutEffect, useRef, type MouseEvent } from 'react';
import type { ReplyContextInfo } from '../../dictation/replyContext';
import type { TransformInfo } from '../../dictation/transformInfo';
import { AudioVisualizer } from './AudioVisualizer';
import { BrandingFooter } from './BrandingFooter';
import { displayText, metaLabels, statusText } from './overlayText';

export interface OverlayProps {
  isListening: boolean;
  transcript: string;
  isProcessing: boolean;
  /** The microphone level in decibels. */
  audioLevel: number;
  showMicWarning: boolean;
  connectionError: string;
  replyContextInfo: ReplyContextInfo | null;
  lastTransformInfo: TransformInfo | null;
  handleOverlayClick: () => void;
  dismissMicWarning: () => void;
  selectedStyle: { name: string } | null;
  loggedIn: boolean;
  isLoginOpen: boolean;
  /** The label of the hotkey setting, as the hotkey module words it. */
  hotkeyLabel: string;
  theme: string;
  visualizerStyle: string;
  /** A dialog lies over the overlay: nothing of it may take the focus or a key meanwhile. */
  underDialog: boolean;
}

function MicIcon({ isListening, isProcessing }: Pick<OverlayProps, 'isListening' | 'isProcessing'>) {
  if (isProcessing) {
    return (
      <div className="mic-icon-container" role="img" aria-label="Processing">
        <LoaderCircle className="mic-processing" size={16} aria-hidden="true" />
      </div>
    );
  }
  if (isListening) {
    return (
      <div className="mic-icon-container" role="img" aria-label="Listening">
        <Mic className="mic-listening" size={16} aria-hidden="true" />
      </div>
    );
  }
  return (
    <div className="mic-icon-container" role="img" aria-label="Not listening">
      <MicOff className="mic-idle" size={16} aria-hidden="true" />
    </div>
  );
}

export function Overlay(props: OverlayProps) {
  const { isListening, transcript, isProcessing, audioLevel, showMicWarning, connectionError } = props;
  const transcriptRef = useRef<HTMLDivElement>(null);

  // Keeps the newest words in sight when the text outgrows its box.
  useLayoutEffect(() => {
    const element = transcriptRef.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [transcript]);

  const labels = metaLabels(props.replyContextInfo, props.lastTransformInfo);
  const status = statusText({
    isListening,
    styleName: props.selectedStyle?.name ?? null,
    hotkeyLabel: props.hotkeyLabel,
    loggedIn: props.loggedIn,
    isLoginOpen: props.isLoginOpen,
  });

  const dismissWarning = (event: MouseEvent) => {
    // The warning goes away; the dictation goes on.
    event.stopPropagation();
    props.dismissMicWarning();
  };

  return (
    <div
      className={props.theme === 'light' ? 'overlay-container light' : 'overlay-container'}
      onClick={props.handleOverlayClick}
      inert={props.underDialog}
    >
      <div className="top-row">
        <MicIcon isListening={isListening} isProcessing={isProcessing} />
        <span className="status-text-compact">{status}</span>
      </div>
      {labels.length > 0 && (
        <div className="meta-row">
          {labels.map((label) => (
            <span key={label} className="meta-pill">
              {label}
            </span>
          ))}
        </div>
      )}
      <div className="transcript-container">
        <div className="transcript-text" ref={transcriptRef}>
          {displayText(transcript, isListening)}
        </div>
      </div>
      <div className="bottom-section">
        <AudioVisualizer audioLevel={audioLevel} isListening={isListening} style={props.visualizerStyle} />
        {connectionError !== '' && (
          <div className="connection-error" role="alert">
            {`⚠️ ${connectionError}`}
          </div>
        )}
        {showMicWarning && (
          <button type="button" className="mic-warning" onClick={dismissWarning}>
            🔇 No audio
          </button>
        )}
        <BrandingFooter />
      </div>
    </div>
  );
}

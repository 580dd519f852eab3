// What the user sees while dictating: whether the microphone is live, a status line, labels
// about the reply context and the last rewrite, the live transcript, the level, warnings and
// the product's mark. A click anywhere on it stops the dictation.
import { LoaderCircle, Mic, MicOff } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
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
  insertionNotice: string;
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

/** Steps of the live microphone's pulse: the ring grows and fades over four, then rests. */
export const PULSE_STEPS = 5;

/**
 * The live microphone, its ring one step further at every new level. The page draws without the
 * GPU, where an animation running on its own would repaint at the display's rate; a level comes
 * a few times a second and the rest of the overlay is drawn anew with it anyway.
 */
function ListeningMic({ audioLevel }: { audioLevel: number }) {
  const [pulse, setPulse] = useState({ level: audioLevel, step: 0 });
  if (pulse.level !== audioLevel) setPulse({ level: audioLevel, step: (pulse.step + 1) % PULSE_STEPS });
  return (
    <div className="mic-icon-container" role="img" aria-label="Listening" data-pulse={pulse.step}>
      <Mic className="mic-listening" size={16} aria-hidden="true" />
    </div>
  );
}

function MicIcon({ isListening, isProcessing, audioLevel }: Pick<OverlayProps, 'isListening' | 'isProcessing' | 'audioLevel'>) {
  if (isProcessing) {
    return (
      <div className="mic-icon-container" role="img" aria-label="Processing">
        <LoaderCircle className="mic-processing" size={16} aria-hidden="true" />
      </div>
    );
  }
  if (isListening) return <ListeningMic audioLevel={audioLevel} />;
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
        <MicIcon isListening={isListening} isProcessing={isProcessing} audioLevel={audioLevel} />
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
        {props.insertionNotice !== '' && (
          <div className="insertion-notice" role="alert">
            {`📋 ${props.insertionNotice}`}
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

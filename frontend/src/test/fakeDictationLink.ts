// The dictation's side of the speech connection, for tests of the connection alone: flags a
// test sets, and a record of what the connection did to the dictation.
import type { AfterLostDictation, DictationLink } from '../dictation/speechConnection';
import type { FluxTranscript } from '../dictation/transcriptMerger';

export class FakeDictationLink implements DictationLink {
  listening = false;
  stopping = false;
  connectionError = '';
  /** Every message set, in order, the empty ones included. */
  readonly messages: string[] = [];
  readonly transcripts: FluxTranscript[] = [];
  readonly steps: string[] = [];

  isListening() {
    return this.listening;
  }

  takesAudio() {
    return this.listening;
  }

  isActive() {
    return this.listening || this.stopping;
  }

  speechStalled(stalled: boolean) {
    this.steps.push(stalled ? 'stalled' : 'carries again');
  }

  resetForNewConnection() {
    this.listening = false;
    this.steps.push('reset for new connection');
  }

  beginNextSession() {
    this.steps.push('next session');
  }

  async endLostDictation(message: string, then: AfterLostDictation) {
    this.listening = false;
    this.connectionError = message;
    this.steps.push(`lost: ${message} (${then})`);
  }

  setConnectionError(message: string) {
    this.connectionError = message;
    this.messages.push(message);
  }

  handleTranscript(payload: FluxTranscript) {
    this.transcripts.push(payload);
  }

  speechAutoStopped() {
    this.steps.push('auto stopped');
  }
}

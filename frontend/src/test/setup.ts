// Loaded before every test file.
import { configure } from '@testing-library/react';
import { vi } from 'vitest';
import { CONDITION_DEADLINE_MS } from './deadlines';

// waitFor and the findBy queries give up after one second by default.
configure({ asyncUtilTimeout: CONDITION_DEADLINE_MS });

// The page gives up on a backend request after a few seconds, as on a network that is gone. A
// round trip to the stand-in backend on a machine busy on every core can take that long, which
// would turn a test of a login or a rewrite into one of a dead backend. Tests get limits as long
// as their condition deadline unless they set their own; the limits themselves are tested with
// explicit values.
vi.mock('../session/backendClient', async (importOriginal) => {
  const original = await importOriginal<typeof import('../session/backendClient')>();
  const patient = {
    userInfoMs: CONDITION_DEADLINE_MS,
    refreshMs: CONDITION_DEADLINE_MS,
    refreshWaitMs: CONDITION_DEADLINE_MS,
    transformMs: CONDITION_DEADLINE_MS,
    otherMs: CONDITION_DEADLINE_MS,
  };
  class PatientBackendClient extends original.BackendClient {
    constructor(baseUrl: string, limits: Partial<import('../session/backendClient').RequestLimits> = {}) {
      super(baseUrl, { ...patient, ...limits });
    }
  }
  return { ...original, BackendClient: PatientBackendClient };
});

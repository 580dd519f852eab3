// Loaded before every test file.
import { configure } from '@testing-library/react';
import { CONDITION_DEADLINE_MS } from './deadlines';

// waitFor and the findBy queries give up after one second by default.
configure({ asyncUtilTimeout: CONDITION_DEADLINE_MS });

// Waits in component tests are for conditions: on a machine busy with builds a reply from
// the stand-in backend can take longer than Testing Library's default second.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 10_000 });

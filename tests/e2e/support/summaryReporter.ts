import { writeFileSync } from 'node:fs';
import type { FullResult, Reporter, TestCase, TestResult } from '@playwright/test/reporter';

// eslint-disable-next-line no-control-regex
const plain = (text: string) => text.replace(/\u001b\[[0-9;]*m/g, '');

/** Ends the run with one plain line: "e2e: N passed, N failed, N skipped", and lists the failed tests in QM_E2E_FAILURES if set. */
export default class SummaryReporter implements Reporter {
  private passed = 0;
  private failed = 0;
  private skipped = 0;
  private failures: string[] = [];

  onTestEnd(test: TestCase, result: TestResult): void {
    if (result.retry < test.retries && result.status !== 'passed' && result.status !== 'skipped') return;
    if (result.status === 'passed') this.passed += 1;
    else if (result.status === 'skipped') this.skipped += 1;
    else {
      this.failed += 1;
      this.failures.push(`${test.location.file.split('/').pop()}:${test.location.line} ${test.titlePath().filter((t) => t && !t.endsWith('.test.ts')).join(' › ')}`);
      // Where it failed and what the check saw, so a short log tells a slow machine from a fault.
      const error = result.errors[0];
      if (error) {
        const at = error.location ? `${error.location.file.split('/').pop()}:${error.location.line}: ` : '';
        const lines = plain(error.message ?? error.value ?? '').split('\n').map((l) => l.trimEnd()).filter((l) => l.trim()).slice(0, 8);
        this.failures.push(...lines.map((l, i) => `    ${i === 0 ? at : ''}${l.slice(0, 300)}`));
      }
    }
  }

  onEnd(_result: FullResult): void {
    console.log(`e2e: ${this.passed} passed, ${this.failed} failed, ${this.skipped} skipped`);
    // The driver repeats these at the very end of a test run, where a short log still shows them.
    const list = process.env.QM_E2E_FAILURES;
    if (list) writeFileSync(list, this.failures.map((f) => `${f}\n`).join(''));
  }

  printsToStdio(): boolean {
    return true;
  }
}

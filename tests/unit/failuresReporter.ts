import { appendFileSync } from 'node:fs';
import { relative } from 'node:path';
import type { Reporter, SerializedError, TestCase, TestModule } from 'vitest/node';

const firstLine = (text: string | undefined) => (text ?? '').split('\n').find((l) => l.trim())?.trim().slice(0, 300) ?? '';

/**
 * Lists what failed in a unit run (tests, files that did not load, errors outside any test) in the
 * file named by QM_UNIT_FAILURES; the driver repeats the list at the end of a test run, where a
 * short log still shows it.
 */
export default class FailuresReporter implements Reporter {
  private readonly out = process.env.QM_UNIT_FAILURES;

  private write(line: string): void {
    if (this.out) appendFileSync(this.out, `${line}\n`);
  }

  onTestCaseResult(test: TestCase): void {
    const result = test.result();
    if (result.state !== 'failed') return;
    const where = relative(process.cwd(), test.module.moduleId);
    this.write(`${where} › ${test.fullName}: ${firstLine(result.errors?.[0]?.message)}`);
  }

  onTestRunEnd(modules: ReadonlyArray<TestModule>, unhandled: ReadonlyArray<SerializedError>): void {
    for (const m of modules) {
      if (m.ok()) continue;
      for (const e of m.errors()) this.write(`${relative(process.cwd(), m.moduleId)}: ${firstLine(e.message)}`);
    }
    for (const e of unhandled) this.write(`error outside a test: ${firstLine(e.message)}`);
  }
}

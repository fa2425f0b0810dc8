/**
 * A form out of sight and out of the tab order whose four inputs take the
 * browser's and password managers' autofill away from the real fields.
 */
export function AutofillDecoyForm() {
  return (
    <form className="stg-decoys" aria-hidden="true" onSubmit={(e) => e.preventDefault()}>
      <input type="text" name="username" id="fake-username" autoComplete="username" tabIndex={-1} />
      <input type="email" name="email" id="fake-email" autoComplete="email" tabIndex={-1} />
      <input type="password" name="password" id="fake-password" autoComplete="current-password" tabIndex={-1} />
      <input type="password" name="new-password" id="fake-newpassword" autoComplete="new-password" tabIndex={-1} />
    </form>
  );
}

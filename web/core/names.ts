/**
 * Names the user gives to pages, projects, folders and materials.
 *
 * A name never carries control characters (C0, DEL, C1) nor the
 * bidirectional embeddings, overrides and isolates (U+202A to U+202E,
 * U+2066 to U+2069): a right-to-left override reverses how the name and the
 * text after it are drawn, so "gpj.exe" could show as "exe.jpg". The
 * left-to-right and right-to-left marks (U+200E, U+200F) stay: they reorder no
 * letters, only the neutral signs beside them, and names in right-to-left
 * scripts need them to show their punctuation in place.
 */
// eslint-disable-next-line no-control-regex
const UNSAFE_IN_NAME = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g;

/** The name without control and direction-override characters, blanks around it trimmed. */
export function cleanName(text: string): string {
  return text.replace(UNSAFE_IN_NAME, '').trim();
}

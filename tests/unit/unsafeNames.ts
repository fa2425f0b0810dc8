/**
 * Names as typed, with control and direction-override characters, and the
 * names that are kept. Shared by the tests of every place a name is set.
 */
export const unsafeNames: [string, string, string][] = [
  ['NUL inside', 'ab\u0000cd', 'abcd'],
  ['BEL and ESC', '\u0007铃声\u001b[31m', '铃声[31m'],
  ['tab and line breaks', '第一\t第二\r\n第三', '第一第二第三'],
  ['DEL and C1 controls', 'x\u007fy\u0085z\u009b', 'xyz'],
  ['a right-to-left override', 'photo\u202Egpj.exe', 'photogpj.exe'],
  ['embeddings, a pop and the isolates', '\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069', 'abcdefg'],
  ['blanks left once the controls are gone are trimmed', ' \u0000 名字 \u202E ', '名字'],
];

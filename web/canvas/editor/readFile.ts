/** Reads a chosen file into a data URL: null when it cannot be read, '' when it reads as nothing. */
export function readDataUrl(file: Blob): Promise<string | null> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => resolve(null);
    reader.readAsDataURL(file);
  });
}

/**
 * The vault's record in local storage: encrypted under the device key as one
 * text, written so that the latest record always wins, and read back checked.
 */
import { decryptSecrets, encryptSecrets, VAULT_NAME } from './deviceKey';
import { isEmptySecrets, normaliseRecord, type SecretsRecord } from './secretsRecord';

/** Bumped by every save; a save that finds it moved on after an await gives up. */
let saveSeq = 0;

/**
 * Stores the record encrypted, or removes the ciphertext when the record is
 * empty. A save overtaken by a later one (or by a removal) writes nothing, so
 * the latest record is the one that stays.
 */
export async function saveSecrets(record: SecretsRecord): Promise<boolean> {
  if (typeof window === 'undefined') return false;
  const seq = ++saveSeq;
  if (isEmptySecrets(record)) {
    try {
      localStorage.removeItem(VAULT_NAME);
    } catch {
      return false;
    }
    return true;
  }
  const cipher = await encryptSecrets(JSON.stringify(record));
  if (seq !== saveSeq || cipher === null) return false;
  try {
    localStorage.setItem(VAULT_NAME, cipher);
    return true;
  } catch {
    return false;
  }
}

/**
 * The stored record, or null when nothing is stored or it cannot be read.
 * Stored text that cannot be read is left in place and reported once.
 */
export async function loadSecrets(): Promise<SecretsRecord | null> {
  if (typeof window === 'undefined') return null;
  let cipher: string | null;
  try {
    cipher = localStorage.getItem(VAULT_NAME);
  } catch {
    return null;
  }
  if (!cipher) return null;
  const plain = await decryptSecrets(cipher);
  let record: SecretsRecord | null = null;
  if (plain !== null) {
    try {
      record = normaliseRecord(JSON.parse(plain));
    } catch {
      record = null;
    }
  }
  if (!record) {
    console.error(
      `[vault] the stored keys could not be opened (device key missing or changed, or data damaged); ` +
        `they stay blank until a key is entered again`,
    );
  }
  return record;
}

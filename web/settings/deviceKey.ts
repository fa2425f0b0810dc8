/**
 * The device key of the key vault and the ciphertext made with it: an
 * AES-GCM key generated in this browser profile, stored in its database and
 * never extractable, so the secrets can be opened only here.
 *
 * Nothing here ever logs, throws or returns a secret in an error: every
 * operation turns failure into null.
 */
import { isPlainObject } from './restore';

/** Name of the database and of the local storage key of the ciphertext. */
export const VAULT_NAME = 'varnel-secrets-v1';
const KEY_STORE = 'keys';
const DEVICE_KEY = 'master';
const CIPHER_VERSION = 'v1';

export function openVaultDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined' || !indexedDB) {
      reject(new Error('IndexedDB unavailable'));
      return;
    }
    const request = indexedDB.open(VAULT_NAME, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(KEY_STORE)) request.result.createObjectStore(KEY_STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB open failed'));
    request.onblocked = () => reject(new Error('IndexedDB open blocked'));
  });
}

const isCryptoKey = (value: unknown): value is CryptoKey =>
  typeof CryptoKey !== 'undefined' ? value instanceof CryptoKey : isPlainObject(value);

/** The stored device key, or null when there is none or it cannot be read. */
export async function readDeviceKey(): Promise<CryptoKey | null> {
  let db: IDBDatabase | null = null;
  try {
    db = await openVaultDb();
    const store = db.transaction(KEY_STORE, 'readonly').objectStore(KEY_STORE);
    const value = await new Promise<unknown>((resolve, reject) => {
      const request = store.get(DEVICE_KEY);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    return isCryptoKey(value) ? value : null;
  } catch {
    return null;
  } finally {
    db?.close();
  }
}

/**
 * Generates a new device key (AES-GCM 256, not extractable) and stores it.
 * The check for an existing key and the write share one transaction, so a key
 * stored meanwhile (another window of the same profile) is kept and returned
 * instead of being replaced. A key that could not be stored is not returned.
 */
export async function createDeviceKey(): Promise<CryptoKey | null> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return null;
  let db: IDBDatabase | null = null;
  try {
    const fresh = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    db = await openVaultDb();
    const tx = db.transaction(KEY_STORE, 'readwrite');
    const store = tx.objectStore(KEY_STORE);
    let chosen: CryptoKey = fresh;
    const request = store.get(DEVICE_KEY);
    request.onsuccess = () => {
      if (isCryptoKey(request.result)) chosen = request.result;
      else store.put(fresh, DEVICE_KEY);
    };
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
    });
    return chosen;
  } catch {
    return null;
  } finally {
    db?.close();
  }
}

let deviceKeyInFlight: Promise<CryptoKey | null> | null = null;

/** Test hook: forgets a lookup of the device key still under way. */
export function forgetDeviceKeyLookup(): void {
  deviceKeyInFlight = null;
}

/**
 * The device key, created when there is none. Callers that overlap share one
 * lookup, so two first saves never create two keys.
 */
export function getDeviceKey(): Promise<CryptoKey | null> {
  if (!deviceKeyInFlight) {
    deviceKeyInFlight = (async () => (await readDeviceKey()) ?? (await createDeviceKey()))().finally(() => {
      deviceKeyInFlight = null;
    });
  }
  return deviceKeyInFlight;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

function fromBase64(b64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** "v1." + Base64 IV + "." + Base64 ciphertext, or null on any failure. */
export async function encryptSecrets(plain: string): Promise<string | null> {
  try {
    const key = await getDeviceKey();
    if (!key) return null;
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(plain));
    return `${CIPHER_VERSION}.${toBase64(iv)}.${toBase64(new Uint8Array(sealed))}`;
  } catch {
    return null;
  }
}

/** The plain text of a ciphertext, or null. Never creates a device key. */
export async function decryptSecrets(cipher: string): Promise<string | null> {
  try {
    const [version, iv, body] = cipher.split('.');
    if (version !== CIPHER_VERSION || !iv || !body) return null;
    const key = await readDeviceKey();
    if (!key) return null;
    const opened = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: fromBase64(iv) }, key, fromBase64(body));
    return new TextDecoder('utf-8', { fatal: true }).decode(opened);
  } catch {
    return null;
  }
}

import { PRODUCT_INITIAL } from '../core/catalogue';

/** The product's square logo: its initial on the accent gradient. */
export function LogoTile({ size = 36 }: { size?: number }) {
  return (
    <div
      className="app-logo-tile"
      aria-hidden="true"
      style={{ width: size, height: size, borderRadius: size / 4, fontSize: size / 2 }}
    >
      {PRODUCT_INITIAL}
    </div>
  );
}

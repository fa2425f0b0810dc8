/**
 * A small damped spring for a 2-D offset, stepped on animation frames only
 * while it moves, writing its value straight to an element's transform (no
 * React state, no re-render).
 */
export interface SpringConfig {
  damping: number;
  stiffness: number;
  mass: number;
}

export const handleSpring: SpringConfig = { damping: 28, stiffness: 450, mass: 0.4 };

export interface Spring2D {
  setTarget(x: number, y: number): void;
  stop(): void;
}

/** One integration step (semi-implicit Euler) of one axis; returns [position, velocity]. */
export function springStep(pos: number, vel: number, target: number, dt: number, c: SpringConfig): [number, number] {
  const force = -c.stiffness * (pos - target) - c.damping * vel;
  const v = vel + (force / c.mass) * dt;
  return [pos + v * dt, v];
}

export function createSpring2D(apply: (x: number, y: number) => void, config: SpringConfig = handleSpring): Spring2D {
  let x = 0;
  let y = 0;
  let vx = 0;
  let vy = 0;
  let tx = 0;
  let ty = 0;
  let frame: number | null = null;
  let last = 0;

  const tick = (now: number) => {
    // Small fixed steps keep the stiff spring stable whatever the frame rate.
    let elapsed = Math.min(0.064, (now - last) / 1000);
    last = now;
    while (elapsed > 0) {
      const dt = Math.min(elapsed, 0.004);
      [x, vx] = springStep(x, vx, tx, dt, config);
      [y, vy] = springStep(y, vy, ty, dt, config);
      elapsed -= dt;
    }
    const settled = Math.abs(x - tx) < 0.01 && Math.abs(y - ty) < 0.01 && Math.abs(vx) < 0.01 && Math.abs(vy) < 0.01;
    if (settled) {
      x = tx;
      y = ty;
      vx = 0;
      vy = 0;
    }
    apply(x, y);
    frame = settled ? null : requestAnimationFrame(tick);
  };

  return {
    setTarget(nx, ny) {
      tx = nx;
      ty = ny;
      if (frame === null && (x !== tx || y !== ty)) {
        last = performance.now();
        frame = requestAnimationFrame(tick);
      }
    },
    stop() {
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
    },
  };
}

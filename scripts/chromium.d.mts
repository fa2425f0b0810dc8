export const chromiumLaunchOptions: { executablePath: string; headless: boolean; args: string[] };

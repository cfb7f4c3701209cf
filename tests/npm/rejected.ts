// Misuses through the package's exports: each marked line must fail with its error, so the exports carry the
// library's types rather than `any`.
import { app, dpi, nothing } from '@nubo/desktop-api'; // error TS2305
import { installLibrary } from '@nubo/desktop-api/testing';

export async function misuse(): Promise<void> {
  const version: number = await app.getVersion(); // error TS2322
  const size = new dpi.LogicalSize('800', 600); // error TS2345
  const library: Velix.Library = installLibrary('window'); // error TS2345
  await library.opener.openUrl(new URL('https://nubo.in/')); // error TS2345
  console.log(version, size, nothing);
}

// A song carried in a page's address: its song image and sample image packed
// as [song bytes: uint32 little-endian][song image][sample image], deflated
// (raw) and written in base64url, for index.html?z=…; or named by address,
// index.html?song=URL&samples=URL. &title= names it on the page.

// The longest packed song an address carries; a larger one is shared by
// putting its images somewhere and linking them with song= and samples=.
export const maxPackedLength = 32768;

async function through(stream, bytes) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

function base64url(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('the song in the address is not base64url text');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export async function packSong(song, samples) {
  const joined = new Uint8Array(4 + song.length + samples.length);
  new DataView(joined.buffer).setUint32(0, song.length, true);
  joined.set(song, 4);
  joined.set(samples, 4 + song.length);
  return base64url(await through(new CompressionStream('deflate-raw'), joined));
}

// The images of a packed song; throws on text that is not one. The engine
// validates the images themselves before it plays them.
export async function unpackSong(text) {
  let joined;
  try {
    joined = await through(new DecompressionStream('deflate-raw'), fromBase64url(text));
  } catch (error) {
    throw new Error(`the song in the address cannot be read (${error.message})`);
  }
  if (joined.length < 4) throw new Error('the song in the address is cut short');
  const songLength = new DataView(joined.buffer, joined.byteOffset).getUint32(0, true);
  if (songLength > joined.length - 4) throw new Error('the song in the address is cut short');
  return { song: joined.slice(4, 4 + songLength), samples: joined.slice(4 + songLength) };
}

// The listening page's address for a song: carried in it when small enough,
// else null.
export async function songLink(pageUrl, song, samples, title) {
  const packed = await packSong(song, samples);
  if (packed.length > maxPackedLength) return null;
  const url = new URL('index.html', pageUrl);
  url.searchParams.set('z', packed);
  if (title) url.searchParams.set('title', title);
  return url.toString();
}

// What the page types into the board: input messages of at most MAX_MESSAGE_BYTES (the server's
// limit on a message, counted in UTF-8 bytes of the JSON text), a long paste split between
// characters into as many as it needs, in order.

export const MAX_MESSAGE_BYTES = 4096;

const encoder = new TextEncoder();
const message = (data) => JSON.stringify({ type: 'input', data });
const EMPTY_BYTES = encoder.encode(message('')).length;

export function inputMessages(data, limit = MAX_MESSAGE_BYTES) {
  const messages = [];
  let piece = '';
  let bytes = EMPTY_BYTES;
  for (const character of data) {
    const size = encoder.encode(JSON.stringify(character)).length - 2; // escaped as in the message
    if (piece && bytes + size > limit) {
      messages.push(message(piece));
      piece = '';
      bytes = EMPTY_BYTES;
    }
    piece += character;
    bytes += size;
  }
  if (piece) messages.push(message(piece));
  return messages;
}

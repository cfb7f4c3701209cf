// Delivers one answer that needs no decoding: the host calls this with the callback id and the JSON value.
// Kept to a bare reference so the engine has almost nothing to compile per answer.
window.__VELIX_INTERNALS__.runCallback

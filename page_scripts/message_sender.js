// The message channel's sender. It runs in the bridge's own script world where the engine has one (page scripts and
// child frames never reach it), else first of all scripts: it alone holds the native channel and the invoke key,
// adds the key to the head of each call the page's transport hands over through its port, and passes the message on. Where
// the engine answers a message directly, the answer (JSON text) goes back through the same port. Whatever world it
// runs in, the key meets no function a page could replace: it is spliced into the text, never set on an object.
(function (config) {
  const post = window.__VELIX_NATIVE_POST__;
  const keyMember = '{"__VELIX_INVOKE_KEY__":' + JSON.stringify(config.invokeKey);
  const cut = Function.prototype.call.bind(String.prototype.slice);
  const listen = window.addEventListener.bind(window);
  const unlisten = window.removeEventListener.bind(window);
  const dispatch = window.dispatchEvent.bind(window);
  const Answer = CustomEvent;
  const NativePromise = Promise;
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const initAnswer = Function.prototype.call.bind(CustomEvent.prototype.initCustomEvent);

  // The transport's call text, an object with its members, gains the key as its first member: the host reads the
  // key, the identifier and the ids that follow it from the text's head, and refuses what it may before parsing.
  function withKey(text) {
    if (typeof text !== 'string' || text.length < 2 || text[0] !== '{' || text[text.length - 1] !== '}') return null;
    return text === '{}' ? keyMember + '}' : keyMember + ',' + cut(text, 1);
  }

  // The transport offers its port at document start; this world takes the first offer and asks for one in case
  // that script ran first. Later offers are a page's own.
  listen(config.callEvent, function take(offer) {
    const port = offer.relatedTarget;
    if (!port) return;
    unlisten(config.callEvent, take);
    dispatch(new Answer(config.callEvent, { detail: 'taken' }));
    const sendToPort = port.dispatchEvent.bind(port);
    // One event carries every answer, set again for each; one still being dispatched gets a fresh one beside it.
    const reused = new Answer('answer');
    let answering = false;
    const answer = (text) => {
      if (answering) {
        sendToPort(new Answer('answer', { detail: text }));
        return;
      }
      initAnswer(reused, 'answer', false, false, text);
      answering = true;
      try {
        sendToPort(reused);
      } finally {
        answering = false;
      }
    };
    // Shared by every reply: no call needs a handler of its own.
    const answered = (text) => {
      if (typeof text === 'string') answer(text);
    };
    const unanswered = () => {};
    port.addEventListener('message', (event) => {
      const message = withKey(event.detail);
      if (message === null) return;
      const reply = post(message);
      if (reply instanceof NativePromise) then(reply, answered, unanswered);
    });
  });
  dispatch(new Answer(config.callEvent, { detail: 'ask' }));
})

// Document start-up figures of one document, reported to the fixture as key=value lines: the time from the first
// response byte to the page's first head script (the window in which the injected document-start scripts run), and
// the time to DOMContentLoaded. The last document also times the engine evaluating both forms of the script library.
(async function () {
  const params = new URLSearchParams(location.search);
  const doc = Number(params.get('doc') || 1);
  const documents = window.benchDocuments || 1;
  const report = (lines) => fetch('/result', { method: 'POST', body: lines.join('\n') + '\n' });
  try {
    if (document.readyState === 'loading') {
      await new Promise((resolve) => addEventListener('DOMContentLoaded', resolve));
    }
    // The navigation entry's DOMContentLoaded figures are set once the event's listeners have run.
    await new Promise((resolve) => setTimeout(resolve, 0));
    const nav = performance.getEntriesByType('navigation')[0];
    const lines = [
      `doc=${doc}`,
      `first_head_script_after_response_start_ms=${window.benchHeadScript - nav.responseStart}`,
      `dom_content_loaded_ms=${nav.domContentLoadedEventStart}`,
      `velix_library_present=${window.__VELIX__ ? 1 : 0}`,
    ];
    if (doc === documents) lines.push(...(await evaluateLibraries()), 'done=1');
    await report(lines);
    if (doc < documents) location.replace(`/?doc=${doc + 1}`);
  } catch (error) {
    await report([`page_error=${String((error && error.message) || error).replace(/\s+/g, '_')}`]);
  }

  // Compiles and runs each form of the library as the host injects it, in turns, on a window of its own (the text
  // made unique each time so no compiled code is reused). Batches of 10: the engine's clock is coarse.
  async function evaluateLibraries() {
    const forms = ['readable', 'minified'];
    const texts = await Promise.all(forms.map(async (form) => (await fetch(`/library/${form}.js`)).text()));
    const batches = forms.map(() => []);
    let serial = 0;
    for (let round = 0; round < 15; round += 1) {
      for (const [index, text] of texts.entries()) {
        const start = performance.now();
        for (let i = 0; i < 10; i += 1) {
          const sandbox = {};
          new Function('window', `${text}\n//${(serial += 1)}`)(sandbox);
          if (!sandbox.__VELIX__) throw new Error(`the ${forms[index]} library did not load`);
        }
        batches[index].push((performance.now() - start) / 10);
      }
    }
    const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
    return forms.flatMap((form, index) => [
      `library_${form}_bytes=${new TextEncoder().encode(texts[index]).length}`,
      `library_${form}_evaluate_ms=${median(batches[index])}`,
    ]);
  }
})();

// Hands one event to the page's delivery function for the listeners named in `ids`.
(function (eventData, ids) {
  window.__internal_unstable_listeners_function_id__(eventData, ids);
})

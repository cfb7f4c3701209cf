// Shows a host-side problem with a page message in the page's console.
(function (message) {
  console.error(message);
})

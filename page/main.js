// The greeting page's script: sends the entered name to the greet command and shows the reply.
const { invoke } = window.__VELIX__.core;

let greetInputEl;
let greetMsgEl;

function greet() {
  // A refused call is left uncaught on purpose: the message keeps its previous text.
  invoke("greet", { name: greetInputEl.value }).then(msg => greetMsgEl.textContent = msg);
}

window.addEventListener("DOMContentLoaded", () => {
  greetInputEl = document.querySelector("#greet-input");
  greetMsgEl = document.querySelector("#greet-msg");
  document.querySelector("#greet-form").addEventListener("submit", (e) => {
    e.preventDefault();
    greet();
  });
});

# greet command target

# tests: filled in by the piece's owner

# tests: filled in by the area's owner

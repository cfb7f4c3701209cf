# page_bundle sources: filled in by the piece's owner

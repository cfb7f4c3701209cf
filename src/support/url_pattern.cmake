# url_pattern sources: filled in by the piece's owner

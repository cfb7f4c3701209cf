# configure-time checks

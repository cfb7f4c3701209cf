# nubo-desktop executable

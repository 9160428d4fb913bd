// Automatic variables are numbered 1 to 64.
AUTO 65, 1, 1, 0, 10, 10, 0

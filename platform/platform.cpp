// The platform layer; its pieces live in files of their own beside this one.

# The host's portable logic: NativeHost and everything it runs, over host/os.

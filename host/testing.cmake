# Linux-only test support for the host: the harness that runs NativeHost with the Linux
# backends in a laid-out copy, and the integration tests.

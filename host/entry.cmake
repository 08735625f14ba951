# The Orvanel executable.

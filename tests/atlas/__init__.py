"""The key atlas checked: its cells typed again, and what is drawn from it."""

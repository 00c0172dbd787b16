"""The tests of vostrel and of its bench."""

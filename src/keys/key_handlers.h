#ifndef VOSTREL_KEYS_KEY_HANDLERS_H
#define VOSTREL_KEYS_KEY_HANDLERS_H

// The window's keyboard callbacks. Each writes zero, one or two report lines
// to standard output and returns.

// glutKeyboardFunc: a character key press, with the pointer position.
void keyDownHandler(unsigned char key, int x, int y);

// glutKeyboardUpFunc: a character key release.
void keyUpHandler(unsigned char key, int x, int y);

// glutSpecialFunc: a press of a key without a character; F1 switches
// auto-repeated key events off and on.
void specialKeyHandler(int key, int x, int y);

#endif

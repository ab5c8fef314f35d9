# The kernel interfaces under the portability services, probed directly,
# and a screenshot of the VGA text screen with a known mark on it.
run guest_probe

# Eight light grey cells in the top left corner of a cleared screen, the
# cursor hidden; the host checks the screenshot for exactly this.
printf '\033[H\033[2J\033[?25l\033[47m        \033[0m' >/dev/tty1
screenshot text && pass text_screenshot

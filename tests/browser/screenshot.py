"""A picture of the atlas's page for the README: German, one key chosen,
taken in the browser the page is tested with. Writes docs/page.png, or the
path given."""

import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ready
from selenium.webdriver.support.ui import WebDriverWait

from . import browser

CHOICE = "#de/x11/48"


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else str(browser.DOCS / "page.png")
    with tempfile.TemporaryDirectory() as profile:
        driver = browser.start(profile, 1200, 1600)
        try:
            driver.get(browser.PAGE + CHOICE)
            WebDriverWait(driver, 20).until(ready.presence_of_element_located(
                (By.CSS_SELECTOR, "#detail-table")))
            driver.save_screenshot(path)
        finally:
            driver.quit()
    print(path)


if __name__ == "__main__":
    main()

"""The report in a real browser: headless Chromium, driven through
chromedriver on 127.0.0.1, opens the page from disk. No console error, no
request attempted, every scenario and criterion in the DOM, a first screen
that is not blank, one envelope marker per tested point, a failing scenario
shown as failed; the PDF has a page or more per scenario and names each.

Exits 77 (skipped, said loudly) where Chromium, chromedriver, selenium,
Pillow or poppler-utils is missing."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)

import fixture  # noqa: E402
import tarvelo_report  # noqa: E402

SKIP = 77


def missing():
    what = []
    if tarvelo_report.find_chromium() is None:
        what.append("chromium")
    if shutil.which("chromedriver") is None:
        what.append("chromium-driver")
    if shutil.which("pdftotext") is None or shutil.which("pdfinfo") is None:
        what.append("poppler-utils")
    try:
        import selenium  # noqa: F401
    except ImportError:
        what.append("python3-selenium")
    try:
        import PIL  # noqa: F401  (comes with python3-matplotlib)
    except ImportError:
        what.append("python3-pil")
    return what


def requests(performance_log):
    """Every URL the browser asked for, but its own chrome:// pages and
    inline data: (neither goes to a network)."""
    urls = []
    for entry in performance_log:
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            url = message["params"]["request"]["url"]
            if not url.startswith(("chrome://", "data:")):
                urls.append(url)
    return urls


class Browser:
    """One headless Chromium for the whole test, with a fresh profile; quit
    at the end whatever happens."""

    def __init__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        self.profile = tempfile.mkdtemp(prefix="tarvelo-browser-")
        options = webdriver.ChromeOptions()
        options.binary_location = tarvelo_report.find_chromium()
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--no-first-run", "--disable-extensions", "--window-size=1280,900",
                    "--user-data-dir=" + self.profile):
            options.add_argument(arg)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        # chromedriver on a free port it picks, on the loopback interface only.
        service = Service(shutil.which("chromedriver"), service_args=["--allowed-ips=127.0.0.1"])
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(30)
        self.driver.set_script_timeout(30)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


class ReportInBrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tarvelo-report-test-")
        cls.results = fixture.results()
        cls.path = os.path.join(cls.folder, "report.html")
        with open(os.path.join(cls.folder, "results.json"), "w") as f:
            json.dump(cls.results, f)
        with open(cls.path, "w", encoding="utf-8") as f:
            f.write(tarvelo_report.render(cls.results))
        cls.browser = Browser()
        cls.driver = cls.browser.driver
        cls.driver.get_log("performance")  # the start page's own requests
        cls.driver.get("file://" + cls.path)
        cls.console = cls.driver.get_log("browser")
        cls.performance = cls.driver.get_log("performance")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_no_console_error_and_no_request_beyond_the_page(self):
        errors = [e for e in self.console if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])
        self.assertEqual(requests(self.performance), ["file://" + self.path])
        self.assertEqual(self.driver.execute_script("return window.tarveloBlocked;"), [])

    def test_a_request_would_be_seen(self):
        # The checks above can fail: a page that asks for a picture from the
        # network is blocked by the policy, and the block is seen.
        with open(self.path, encoding="utf-8") as f:
            page = f.read()
        bad = os.path.join(self.folder, "bad.html")
        with open(bad, "w", encoding="utf-8") as f:
            f.write(page.replace("<h1>", '<img src="http://127.0.0.1:9/logo.png" alt=""><h1>', 1))
        try:
            self.driver.get_log("performance")
            self.driver.get("file://" + bad)
            blocked = self.driver.execute_script("return window.tarveloBlocked;")
            self.assertTrue(any("127.0.0.1:9" in b for b in blocked), blocked)
            self.assertTrue([e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"])
        finally:
            self.driver.get("file://" + self.path)

    def test_every_scenario_and_criterion_in_the_dom(self):
        for s in self.results["scenarios"]:
            sections = self.driver.find_elements("css selector", 'section.scenario[data-scenario="%s"]' % s["name"])
            self.assertEqual(len(sections), 1, s["name"])
            text = sections[0].text
            for cr in s["criteria"]:
                self.assertIn(cr["name"], text)
            rows = self.driver.find_elements("css selector", 'tbody.scenario-rows[data-scenario="%s"] tr.criterion-row'
                                             % s["name"])
            self.assertEqual([r.get_attribute("data-criterion") for r in rows], [cr["name"] for cr in s["criteria"]])

    def test_first_screen_is_not_blank(self):
        from PIL import Image
        import io
        image = Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")
        colours = image.getcolors(maxcolors=1 << 20)
        dark = sum(n for n, (r, g, b) in colours if r + g + b < 300)
        self.assertGreater(len(colours), 20)
        self.assertGreater(dark / (image.width * image.height), 0.005)

    def test_envelope_markers_one_per_tested_point(self):
        voltage_points = sum(1 for s in self.results["scenarios"] for p in s["points"] if p["kind"] == "voltage")
        charts = self.driver.find_elements("css selector", 'svg.envelope-chart[data-quantity="voltage"]')
        self.assertEqual(len(charts), len(self.results["grid_codes"]))
        for chart in charts:
            self.assertEqual(len(chart.find_elements("css selector", "g.point")), voltage_points)
            # Each marker is drawn inside the chart, not clipped away.
            box = chart.rect
            for marker in chart.find_elements("css selector", "g.point"):
                r = marker.rect
                self.assertTrue(box["x"] <= r["x"] <= box["x"] + box["width"], r)
                self.assertTrue(box["y"] <= r["y"] <= box["y"] + box["height"], r)

    def test_failing_scenario_shown_failed_everywhere(self):
        name = "dip_030_fail"
        badge = self.driver.find_element("css selector", 'tbody.scenario-rows[data-scenario="%s"] .badge' % name)
        self.assertEqual(badge.text, "FAIL")
        markers = self.driver.find_elements("css selector", 'svg.envelope-chart g.point[data-scenario="%s"]' % name)
        self.assertTrue(markers)
        for m in markers:
            self.assertIn("fail", m.get_attribute("class").split())
        section = self.driver.find_element("css selector", 'section.scenario[data-scenario="%s"]' % name)
        self.assertIn("fail", section.get_attribute("class").split())
        self.assertIn("FAIL", section.find_element("css selector", "h2 .badge").text)

    def test_filter_hides_and_shows(self):
        box = self.driver.find_element("css selector", '.filter-outcome[value="PASS"]')
        box.click()
        try:
            hidden = self.driver.find_element("css selector", 'tbody.scenario-rows[data-outcome="PASS"]')
            self.assertFalse(hidden.is_displayed())
            self.assertTrue(self.driver.find_element("css selector", 'tbody.scenario-rows[data-outcome="FAIL"]').is_displayed())
        finally:
            box.click()
        text = self.driver.find_element("id", "filter-text")
        text.send_keys("envelope")
        try:
            rows = self.driver.find_elements("css selector", "tbody.scenario-rows")
            shown = [r.get_attribute("data-scenario") for r in rows if r.is_displayed()]
            self.assertEqual(shown, ["dip_030_fail"])
        finally:
            text.clear()
            self.driver.execute_script("document.getElementById('filter-text').dispatchEvent(new Event('input'))")


class PdfTest(unittest.TestCase):
    def test_a_page_or_more_per_scenario_naming_each(self):
        results = fixture.results()
        # A folder name a URL must escape: the page is still found.
        with tempfile.TemporaryDirectory(prefix="tarvelo pdf #1 ") as folder:
            page = os.path.join(folder, "report.html")
            pdf = os.path.join(folder, "report.pdf")
            with open(page, "w", encoding="utf-8") as f:
                f.write(tarvelo_report.render(results))
            tarvelo_report.print_pdf(page, pdf)
            info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
            pages = int(next(l.split()[-1] for l in info.splitlines() if l.startswith("Pages:")))
            size = next(l for l in info.splitlines() if l.startswith("Page size:"))
            self.assertIn("(A4)", size)
            self.assertGreaterEqual(pages, len(results["scenarios"]) + 1)
            # Each scenario's section starts a page: its heading (badge and
            # name) is the first line of one.
            first_lines = []
            for k in range(1, pages + 1):
                text = subprocess.run(["pdftotext", "-f", str(k), "-l", str(k), pdf, "-"],
                                      capture_output=True, text=True, check=True).stdout
                lines = [line.strip() for line in text.splitlines() if line.strip()]
                first_lines.append(" ".join(lines[:2]))
            for s in results["scenarios"]:
                self.assertTrue([line for line in first_lines if s["name"] in line], (s["name"], first_lines))


if __name__ == "__main__":
    absent = missing()
    if absent:
        print("SKIPPED: the browser tests need %s (Debian packages; scripts/install-deps.sh test installs them)"
              % ", ".join(absent), file=sys.stderr)
        sys.exit(SKIP)
    unittest.main()

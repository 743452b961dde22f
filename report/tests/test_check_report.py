"""`tarvelo check --report` end to end: the real program runs a passing
built-in scenario and a deliberately failing one (the rise-time limit cut to
1 ms) against IEEE 1547-2018 category II, and writes results.json, the page
and its PDF. The results file is complete and honest, the page shows the
failure in summary, envelope and section; in Chromium (when installed) the
page is clean and makes no request, and the PDF has a page per scenario.

    test_check_report.py TARVELO LIBRARY SCENARIO_DIR
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)

import test_report_browser as browser  # noqa: E402

TARVELO, LIBRARY, SCENARIOS = None, None, None


def run(*args):
    return subprocess.run([TARVELO, "check", *args, "--library", LIBRARY], capture_output=True, text=True, timeout=300)


class CheckReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tarvelo-check-report-")
        with open(os.path.join(SCENARIOS, "ieee1547_cat2_lv_045.toml")) as f:
            text = f.read()
        text = text.replace('name = "ieee1547_cat2_lv_045"', 'name = "lv_045_rise_1ms"')
        text, count = re.subn(r'reactive_current_rise_time = "30 ms"', 'reactive_current_rise_time = "1 ms"', text)
        assert count == 1, "the scenario's rise-time line moved"
        cls.failing = os.path.join(cls.folder, "lv_045_rise_1ms.toml")
        with open(cls.failing, "w") as f:
            f.write(text)
        cls.report = os.path.join(cls.folder, "report")
        cls.pdf = browser.missing() == []
        args = ["ieee1547_cat2_hv_118", cls.failing, "--report", cls.report, "--grid-code", "ieee1547_2018_cat2",
                "-j", "2"] + (["--pdf"] if cls.pdf else [])
        cls.done = run(*args)
        with open(os.path.join(cls.report, "results.json"), encoding="utf-8") as f:
            cls.results = json.load(f)
        with open(os.path.join(cls.report, "report.html"), encoding="utf-8") as f:
            cls.page = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def scenario(self, name):
        return next(s for s in self.results["scenarios"] if s["name"] == name)

    def test_exit_status_and_table_say_failed(self):
        self.assertEqual(self.done.returncode, 1, self.done.stdout + self.done.stderr)
        self.assertRegex(self.done.stdout, r"lv_045_rise_1ms\s+FAIL")
        self.assertIn("report: ", self.done.stdout)

    def test_results_identify_what_was_tested(self):
        r = self.results
        self.assertEqual(r["format"], "tarvelo-check-results")
        with open(LIBRARY, "rb") as f:
            self.assertEqual(r["library"]["sha256"], hashlib.sha256(f.read()).hexdigest())
        self.assertRegex(r["scenario_set"]["sha256"], r"^[0-9a-f]{64}$")
        self.assertEqual(r["scenario_set"]["names"], ["ieee1547_cat2_hv_118", "lv_045_rise_1ms"])
        self.assertEqual(len(r["parameters"]["values"]), 20)
        self.assertRegex(r["date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual([g["name"] for g in r["grid_codes"]], ["ieee1547_2018_cat2"])

    def test_failing_scenario_failed_with_its_measured_figure(self):
        s = self.scenario("lv_045_rise_1ms")
        self.assertEqual(s["outcome"], "FAIL")
        rise = [c for c in s["criteria"] if c["name"].startswith("reactive current rise time")]
        self.assertEqual(len(rise), 1)
        self.assertFalse(rise[0]["passed"])
        self.assertEqual(rise[0]["unit"], "ms")
        self.assertEqual(rise[0]["limit"], 1.0)
        self.assertGreater(rise[0]["value"], 1.0)
        self.assertEqual(self.scenario("ieee1547_cat2_hv_118")["outcome"], "PASS")

    def test_grid_code_gives_its_own_verdict(self):
        s = self.scenario("lv_045_rise_1ms")
        self.assertEqual(len(s["points"]), 1)
        point = s["points"][0]
        self.assertEqual(point["kind"], "voltage")
        self.assertAlmostEqual(point["duration"], 0.32)
        self.assertEqual(point["zones"]["ieee1547_2018_cat2"], "must stay connected")
        # Category II judges the lowest phase voltage: 0.45 to 0.65 pu is permissive operation.
        verdict = point["verdicts"]["ieee1547_2018_cat2"]
        self.assertEqual(verdict["verdict"], "compliant", verdict)
        self.assertIn("permissive operation for 320 ms", verdict["zone"])
        self.assertEqual(verdict["judged"], point["phase_to_ground"])
        self.assertEqual(s["code_verdicts"]["ieee1547_2018_cat2"]["verdict"], "compliant")
        # The scenario's own criteria are its own: the code adds none to them.
        self.assertFalse([c for c in s["criteria"] if c["name"].startswith("IEEE 1547-2018")])

    def test_series_follow_the_run(self):
        s = self.scenario("lv_045_rise_1ms")
        series = s["series"]
        self.assertLessEqual(len(series["time"]), 1000)
        dip = [v for t, v in zip(series["time"], series["voltage_pos"]) if 6.6 < t < 6.8]
        self.assertTrue(dip and max(dip) < 0.6, dip[:5])
        self.assertEqual(len(s["zooms"]), 1)
        self.assertLessEqual(s["zooms"][0]["from"], 6.5)

    def test_page_shows_the_failure_everywhere(self):
        name = "lv_045_rise_1ms"
        self.assertRegex(self.page, r'<tbody class="scenario-rows" data-scenario="%s" data-outcome="FAIL">' % name)
        # The chart marks the code's verdict: the rise-time limit is the scenario's own, not the code's.
        markers = re.findall(r'<g class="point (\w+)" data-scenario="([^"]+)" data-verdict="([^"]+)"', self.page)
        self.assertEqual(sorted(markers), sorted([("pass", name, "compliant"),
                                                  ("pass", "ieee1547_cat2_hv_118", "compliant")]))
        self.assertIn('<table class="points-table" data-code="ieee1547_2018_cat2">', self.page)
        self.assertRegex(self.page, r'<section class="scenario fail" id="s-%s"' % name)

    def test_in_a_browser_and_on_paper(self):
        absent = browser.missing()
        if absent:
            print("SKIPPED (browser part): needs %s" % ", ".join(absent), file=sys.stderr)
            return
        b = browser.Browser()
        try:
            b.driver.get_log("performance")
            b.driver.get("file://" + os.path.join(self.report, "report.html"))
            self.assertEqual([e for e in b.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")], [])
            self.assertEqual(browser.requests(b.driver.get_log("performance")),
                             ["file://" + os.path.join(self.report, "report.html")])
            section = b.driver.find_element("css selector", 'section.scenario[data-scenario="lv_045_rise_1ms"]')
            self.assertIn("FAIL", section.find_element("css selector", "h2 .badge").text)
        finally:
            b.quit()
        pdf = os.path.join(self.report, "report.pdf")
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
        self.assertGreaterEqual(pages, 3)
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout
        for name in ("ieee1547_cat2_hv_118", "lv_045_rise_1ms"):
            self.assertIn(name, text)


class CheckReportErrorsTest(unittest.TestCase):
    def test_mistakes_are_refused_before_anything_runs(self):
        cases = [
            (["--pdf"], "--pdf needs --report DIR"),
            (["--report", "x", "--grid-code", "nerc_prc029_1"], "is a template without values"),
            (["--report", "x", "--grid-code", "no_such_code"], "no built-in grid code of that name"),
        ]
        for args, message in cases:
            done = run("default", *args)
            self.assertEqual(done.returncode, 2, args)
            self.assertIn(message, done.stderr, args)


if __name__ == "__main__":
    TARVELO, LIBRARY, SCENARIOS = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])

"""The report page without a browser: self-contained, escaped, one marker
per tested point, a failing scenario shown as failed everywhere."""

import copy
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)

import fixture  # noqa: E402
import tarvelo_report  # noqa: E402


def charts(page, cls):
    return re.findall(r'<svg[^>]*class="chart %s"[^>]*>.*?</svg>' % cls, page, re.S)


def assert_self_contained(test, page):
    """The policy forbids every request, and the page names no address
    outside itself (also used by the study runner's report test)."""
    head = page[:page.index("</head>")]
    policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]+)">', head)
    test.assertIsNotNone(policy)
    test.assertIn("default-src 'none'", policy.group(1))
    test.assertLess(head.index("Content-Security-Policy"), head.index("<script>"))
    # No address outside the page: no src, no external href, no url() but
    # the page's own clip paths.
    test.assertNotRegex(page, r'\bsrc\s*=')
    test.assertNotRegex(page, r'href="(?!#)')
    for target in re.findall(r'url\(([^)]*)\)', page):
        test.assertTrue(target.startswith("#"), target)
    test.assertNotRegex(page, r'(?i)https?://|//[a-z0-9.-]+\.[a-z]{2,}/')


class PageTest(unittest.TestCase):
    def setUp(self):
        self.results = fixture.results()
        self.page = tarvelo_report.render(self.results)

    def test_policy_forbids_every_request_and_nothing_is_fetched(self):
        assert_self_contained(self, self.page)

    def test_one_marker_per_tested_point_on_each_chart(self):
        voltage_points = sum(1 for s in self.results["scenarios"] for p in s["points"] if p["kind"] == "voltage")
        voltage = [c for c in charts(self.page, "envelope-chart") if 'data-quantity="voltage"' in c]
        self.assertEqual(len(voltage), 2)
        for chart in voltage:
            self.assertEqual(len(re.findall(r'<g class="point ', chart)), voltage_points)
        # The 51.5 Hz point belongs on the 50 Hz code's frequency chart only.
        frequency = {re.search(r'data-code="([^"]+)"', c).group(1): c
                     for c in charts(self.page, "envelope-chart") if 'data-quantity="frequency"' in c}
        self.assertEqual(len(re.findall(r'<g class="point ', frequency["entsoe_rfg_ppm"])), 1)
        self.assertEqual(len(re.findall(r'<g class="point ', frequency["ieee1547_2018_cat2"])), 0)

    def test_failing_scenario_is_failed_in_summary_envelope_and_section(self):
        name = "dip_030_fail"
        row = re.search(r'<tbody class="scenario-rows" data-scenario="%s" data-outcome="(\w+)">(.*?)</tbody>' % name,
                        self.page, re.S)
        self.assertEqual(row.group(1), "FAIL")
        self.assertIn('<span class="badge fail">FAIL</span>', row.group(2))
        self.assertIn('data-criterion="connected through the envelope&#x27;s time" data-passed="0"', row.group(2))
        markers = re.findall(r'<g class="point (\w+)" data-scenario="%s" data-verdict="(\w+)">' % name, self.page)
        self.assertEqual(markers, [("fail", "FAIL")] * 2)
        self.assertRegex(self.page, r'<section class="scenario fail" id="s-%s" data-scenario="%s" data-outcome="FAIL">'
                         % (name, name))

    def test_every_scenario_and_criterion_is_on_the_page(self):
        for s in self.results["scenarios"]:
            self.assertIn('id="s-%s"' % s["name"], self.page)
            for cr in s["criteria"]:
                self.assertIn(tarvelo_report.esc(cr["name"]), self.page)
            if s["expected_failure"]:
                self.assertIn(tarvelo_report.esc(s["expected_failure"]), self.page)

    def test_text_from_the_results_is_escaped(self):
        results = copy.deepcopy(self.results)
        results["scenarios"][0]["name"] = '<img src=x onerror="alert(1)">'
        results["scenarios"][0]["criteria"][0]["detail"] = "</script><script>alert(2)</script>"
        page = tarvelo_report.render(results)
        self.assertNotIn("<img src=x", page)
        self.assertNotIn("<script>alert(2)", page)
        self.assertIn("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;", page)

    def test_series_follow_the_data(self):
        # The voltage trace of the failing scenario reaches down to the dip.
        section = re.search(r'<section class="scenario fail".*?</section>', self.page, re.S).group(0)
        self.assertGreaterEqual(len(charts(section, "series-chart")), 4)
        self.assertGreaterEqual(len(charts(section, "zoom-chart")), 4)
        self.assertIn("protection trip at 6.7 s", section)

    def test_printed_chart_text_is_9_pt_and_legends_do_not_overlap(self):
        """On A4 (190 mm between the margins) series and envelope charts
        print at the full width, zooms at half of it: their text at its print
        size is 9 pt or more, and legend entries measured in DejaVu Sans at
        that size neither overlap nor leave the chart."""
        try:
            from matplotlib.font_manager import FontProperties
            from matplotlib.textpath import TextPath
        except ImportError:
            self.skipTest("no python3-matplotlib to measure text")
        style = re.search(r"@media print \{(.*)", self.page, re.S).group(1)
        printed_mm = {"series-chart": 190.0, "zoom-chart": 190.0 / 2 - 3, "envelope-chart": 190.0}
        font = FontProperties(family="DejaVu Sans")
        for cls, width_mm in printed_mm.items():
            sizes = re.findall(r"svg\.%s \.(?:tick|legend|axis-title)[^{]*\{ font-size:(\d+)px" % cls, style)
            self.assertTrue(sizes, cls)
            for chart in charts(self.page, cls):
                width = float(re.search(r'viewBox="0 0 (\d+) \d+"', chart).group(1))
                size = int(sizes[0])
                self.assertGreaterEqual(size * width_mm / width / 0.3528, 9.0, cls)  # 1 pt = 0.3528 mm
                rows = {}
                for x, y, label in re.findall(r'<text x="(\d+)" y="(\d+)" class="legend">([^<]*)</text>', chart):
                    text = label.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
                    extent = TextPath((0, 0), text, size=size, prop=font).get_extents().width
                    rows.setdefault(y, []).append((int(x), int(x) + extent, text))
                for row in rows.values():
                    row.sort()
                    for (x0, end, a), (x1, _, b) in zip(row, row[1:]):
                        self.assertLess(end + 4, x1 - 18, "%s: '%s' runs into '%s'" % (cls, a, b))
                    self.assertLessEqual(row[-1][1], width, "%s: '%s' leaves the chart" % (cls, row[-1][2]))

    def test_envelope_points_are_numbered_as_in_the_table(self):
        for chart in charts(self.page, "envelope-chart"):
            numbers = re.findall(r'class="point-number">(\d+)</text>', chart)
            self.assertEqual(len(numbers), chart.count('class="point '), "one number per point")
            self.assertEqual(len(set(numbers)), len(numbers), "each point its own number")
        # The table under a code's charts gives the same number to the point.
        point = {"scenario": "dip_030", "kind": "voltage", "label": "dip", "duration": 0.15, "value": 0.3,
                 "number": 7, "verdicts": {"code": {"verdict": "compliant", "judged": 0.3, "zone": "stay"}}}
        table = tarvelo_report.tested_points_table({"name": "code"}, [point])
        self.assertIn("<th>#</th>", table)
        self.assertIn("<tr><td>7</td><td>dip_030</td>", table)

    def test_a_run_that_gave_nothing_is_an_error_with_its_reason(self):
        results = copy.deepcopy(self.results)
        results["scenarios"].append({"name": "broken", "description": "", "origin": "broken.toml", "duration": 9.0,
                                     "wall_seconds": 0, "outcome": "ERROR", "expected_failure": "",
                                     "errors": ["the run was ended by signal 11"], "parameters": [0.0] * 20,
                                     "criteria": [], "events": [], "trip": None, "points": []})
        page = tarvelo_report.render(results)
        self.assertRegex(page, r'<tbody class="scenario-rows" data-scenario="broken" data-outcome="ERROR">')
        self.assertIn('<section class="scenario error" id="s-broken"', page)
        self.assertIn("the run was ended by signal 11", page)
        self.assertIn('<span class="badge error">1 error</span>', page)

    def test_study_hook_draws_heat_maps(self):
        results = copy.deepcopy(self.results)
        results["study"] = {"title": "Short-circuit ratio against depth",
                            "heatmaps": [{"title": "rise time", "x_label": "SCR", "y_label": "depth [pu]",
                                          "z_label": "ms", "x": [2, 3, 5], "y": [0.2, 0.5],
                                          "z": [[20, 25, None], [30, 35, 40]]}],
                            "worst_cases": [{"scenario": "dip_030_fail", "figure": "rise time", "value": 40, "unit": "ms"}]}
        page = tarvelo_report.render(results)
        heat = charts(page, "heatmap")
        self.assertEqual(len(heat), 1)
        self.assertEqual(heat[0].count("<rect "), 6)

    def test_command_line_refuses_a_foreign_file_and_writes_the_page(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "bad.json")
            with open(bad, "w") as f:
                json.dump({"format": "something else"}, f)
            done = subprocess.run([sys.executable, os.path.join(os.path.dirname(HERE), "tarvelo_report.py"), bad],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 1)
            self.assertIn("not a tarvelo check results file", done.stderr)
            good = os.path.join(folder, "results.json")
            with open(good, "w") as f:
                json.dump(self.results, f)
            done = subprocess.run([sys.executable, os.path.join(os.path.dirname(HERE), "tarvelo_report.py"), good],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(os.path.getsize(os.path.join(folder, "report.html")) > 10000)


class StudyPageTest(unittest.TestCase):
    """A study's page: no scenario sections, the study's heat maps and worst cases."""

    def setUp(self):
        self.results = fixture.study_results()
        self.page = tarvelo_report.render(self.results)

    def test_self_contained_without_scenarios(self):
        assert_self_contained(self, self.page)
        self.assertNotIn('id="summary"', self.page)
        self.assertNotIn('id="scenarios"', self.page)
        self.assertNotIn('<section class="scenario', self.page)
        # The header names the study file and its hash and the base scenario.
        header = self.page[:self.page.index("</header>")]
        self.assertIn("/studies/small.toml, SHA-256 " + "12" * 32, header)
        self.assertIn("<dt>base scenario</dt><dd>default, SHA-256 " + "ef" * 32, header)
        self.assertNotIn("<dt>grid codes</dt>", header)

    def test_one_chart_per_heat_map_with_a_cell_per_value(self):
        heat = charts(self.page, "heatmap")
        self.assertEqual([re.search(r'data-figure="([^"]*)"', h).group(1) for h in heat], ["pass", "min_poc_voltage"])
        for h, data in zip(heat, self.results["study"]["heatmaps"]):
            self.assertEqual(h.count("<rect "), len(data["x"]) * len(data["y"]))
            self.assertIn(">300 ms</text>", h)  # a list axis of texts keeps them
        cells = re.findall(r'<rect [^>]*fill="([^"]+)"><title>([^<]*)</title>', heat[0])
        colours = {title.rsplit(": ", 1)[1]: fill for fill, title in cells}
        # Pass share: red where none passes, green where all do, grey without a case.
        self.assertEqual(colours["0 %"], "rgb(207,34,46)")
        self.assertEqual(colours["100 %"], "rgb(26,127,55)")
        self.assertEqual(colours["–"], "#d0d7de")
        # Lowest voltage is the worst: it takes the hot end of the scale.
        lowest = [fill for fill, title in re.findall(r'<rect [^>]*fill="([^"]+)"><title>([^<]*)</title>', heat[1])
                  if title.endswith(": 0.12")]
        self.assertEqual(lowest, ["rgb(255,80,0)"])

    def test_worst_cases_with_their_commands_escaped(self):
        table = re.search(r'<table class="worst">.*?</table>', self.page, re.S).group(0)
        rows = re.findall(r'<tr class="worst-case" data-case="(\w+)">(.*?)</tr>', table, re.S)
        self.assertEqual([r[0] for r in rows], ["a1b2c3", "d4e5f6"])
        self.assertIn('<span class="badge error">error</span>', rows[0][1])
        self.assertIn("ended by signal 11", rows[0][1])
        for w, (_, row) in zip(self.results["study"]["worst_cases"], rows):
            self.assertIn('<code class="command">%s</code>' % tarvelo_report.esc(w["command"]), row)
        self.assertIn("word 32 &lt;OVER_FREQUENCY&gt;", rows[1][1])
        self.assertNotIn('href="#s-case', table)  # no section to link to

    def test_command_line_writes_the_study_page(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "results.json")
            with open(path, "w") as f:
                json.dump(self.results, f)
            done = subprocess.run([sys.executable, os.path.join(os.path.dirname(HERE), "tarvelo_report.py"), path],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(folder, "report.html"), encoding="utf-8") as f:
                self.assertIn('<section id="study" class="study">', f.read())


if __name__ == "__main__":
    unittest.main()

% SPDX-License-Identifier: BSD-3-Clause
function analysis_tool_test(dataDir, tool)
  % The analysis MEX functions give the command-line tool's numbers, to the last bit: the
  % table and critical values of cipheranalysis against `chaosmix analyze --json`, imentropy,
  % localentropy and adjcorr against the rows of that table they compute, and npcruaci against
  % `chaosmix compare --json`, on the bundled images.
  more off;
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() removeDirectory(work));
  camera = readImage(fullfile(dataDir, 'camera.png'));
  astronaut = readImage(fullfile(dataDir, 'astronaut.png'));
  demo = '3a915c07e24fb816d36e29a471c50b59';
  cases = {
    % image file, image, cipher, rounds, key (hex), seed
    'camera.png', camera, 'cube', 3, demo, 1
    'camera.png', camera, 'fold', 3, demo, 7
    'astronaut.png', astronaut, 'fold', 2, '000102030405060708090a0b0c0d0e0f', 1
  };
  compared = 0;
  for c = 1:size(cases, 1)
    [file, I, cipher, rounds, hex, seed] = cases{c, :};
    label = sprintf('%s, %s, %d rounds, seed %d', file, cipher, rounds, seed);
    key = hex2dec(reshape(hex, 2, [])')';
    expected = runTool(tool, sprintf(['analyze --cipher %s --rounds %d --key %s --seed %d ' ...
                                      '--json "%s"'], cipher, rounds, hex, seed, ...
                                     fullfile(dataDir, file)));
    [report, details] = cipheranalysis(I, cipher, rounds, key, 'seed', seed);
    compared = compared + compareTables(report, details, expected, label);
    compared = compared + compareMeasurements(I, details.cipher, report, seed, label);
    compared = compared + compareDifferences(details.cipher, nudged(I, cipher, rounds, key), ...
                                             tool, work, label);
  end
  printf('%d numbers equal the tool''s\n', compared);
end

function n = compareTables(report, details, expected, label)
  % Every row (the speed rows aside: they are timings) and every critical value.
  rows = expected.rows;
  assert(numel(report) == numel(rows), '%s: %d rows, the tool has %d', label, numel(report), ...
         numel(rows));
  n = 0;
  for i = 1:numel(rows)
    where = sprintf('%s: row %d (%s, %s)', label, i, rows(i).id, rows(i).plane);
    assert(strcmp(report(i).id, rows(i).id) && strcmp(report(i).metric, rows(i).metric) && ...
           strcmp(report(i).plane, rows(i).plane), '%s is %s, %s here', where, report(i).id, ...
           report(i).plane);
    if strncmp(rows(i).metric, 'Speed', 5)
      continue;
    end
    assert(sameNumber(report(i).value, rows(i).value), '%s: %.17g here, %s by the tool', ...
           where, report(i).value, rows(i).value);
    assert(strcmp(report(i).verdict, rows(i).verdict), '%s: verdict %s', where, report(i).verdict);
    assert(strcmp(report(i).note, rows(i).note), '%s: note %s', where, report(i).note);
    assert(sameNumber(report(i).ideal, rows(i).ideal), '%s: ideal', where);
    assertSameCriterion(report(i), rows(i), where);
    n = n + 1;
  end
  values = expected.critical_values;
  assert(numel(details.critical_values) == numel(values), '%s: critical value count', label);
  for i = 1:numel(values)
    mine = details.critical_values(i);
    where = sprintf('%s: critical value %s at %s', label, values(i).test, values(i).alpha);
    assert(strcmp(mine.id, values(i).id) && strcmp(mine.test, values(i).test) && ...
           mine.alpha == number(values(i).alpha), where);
    assertSameCriterion(mine, values(i), where);
    n = n + 1;
  end
  % The detail rows (one changed pixel, one flipped key bit), the damages and the attack.
  detail = expected.detail;
  assert(numel(details.detail) == numel(detail), '%s: %d detail rows, the tool has %d', ...
         label, numel(details.detail), numel(detail));
  for i = 1:numel(detail)
    where = sprintf('%s: detail row %d (%s, %s)', label, i, detail(i).id, detail(i).plane);
    assert(strcmp(details.detail(i).id, detail(i).id) && ...
           strcmp(details.detail(i).metric, detail(i).metric) && ...
           strcmp(details.detail(i).plane, detail(i).plane), where);
    assert(sameNumber(details.detail(i).value, detail(i).value), '%s: value', where);
    assert(strcmp(details.detail(i).verdict, detail(i).verdict), '%s: verdict', where);
    n = n + 1;
  end
  assert(numel(details.robustness) == numel(expected.robustness), '%s: damage count', label);
  for i = 1:numel(expected.robustness)
    assert(strcmp(details.robustness(i).id, expected.robustness(i).id) && ...
           strcmp(details.robustness(i).damage, expected.robustness(i).damage), ...
           '%s: damage %d', label, i);
  end
  % The struct's fields are the JSON's keys: the whole report, the attack's too.
  assert(isequal(setdiff(fieldnames(details), {'cipher'; 'decrypted'}), ...
                 setdiff(fieldnames(expected), {'randomness'})), '%s: the report''s parts', label);
  attack = expected.attack;
  assert(isequal(fieldnames(details.attack), fieldnames(attack)), '%s: attack fields', label);
  assert(details.attack.success == attack.success && ...
         details.attack.recovered_octets == number(attack.recovered_octets) && ...
         details.attack.total_octets == number(attack.total_octets) && ...
         details.attack.chosen_images == number(attack.chosen_images), '%s: attack', label);
  n = n + 4;
  assert(details.schema == number(expected.schema) && details.schema == 1, '%s: schema', label);
  assert(details.failing.changed_octets == number(expected.failing.changed_octets), ...
         '%s: failing cases', label);
  assert(isequal({details.facts.id}, {expected.facts.id}) && ...
         isequal({details.facts.value}, {expected.facts.value}), '%s: facts', label);
  assert(strcmp(details.title, expected.title), '%s: title', label);
end

function n = compareMeasurements(I, C, report, seed, label)
  % The separate functions on the plain and cipher images give the table's rows.
  n = 0;
  [h, v] = imentropy(I);
  n = n + expectRow(report, 'Global entropy, plain', h, label);
  [h, v] = imentropy(C);
  n = n + expectRow(report, 'Global entropy, cipher', h, label);
  n = n + expectCriterion(report, 'Global entropy, cipher', v.interval(1, :), label);
  [h, v] = localentropy(C, 30, 1936, seed);
  n = n + expectRow(report, 'Local entropy, cipher', h, label);
  n = n + expectCriterion(report, 'Local entropy, cipher', v.interval(1, :), label);
  for direction = {'horizontal', 'vertical', 'diagonal'}
    n = n + expectRow(report, ['Correlation ' direction{1} ', plain'], adjcorr(I, direction{1}), ...
                      label);
    [r, v] = adjcorr(C, direction{1});
    n = n + expectRow(report, ['Correlation ' direction{1} ', cipher'], r, label);
    n = n + expectCriterion(report, ['Correlation ' direction{1} ', cipher'], v.critical(1), label);
  end
end

function n = compareDifferences(C1, C2, tool, work, label)
  % npcruaci against `chaosmix compare` on the two ciphertexts written as PNG files.
  first = fullfile(work, 'first.png');
  second = fullfile(work, 'second.png');
  imwrite(uint8(C1), first);
  imwrite(uint8(C2), second);
  expected = runTool(tool, sprintf('compare --json "%s" "%s"', first, second));
  [npcr, uaci, v] = npcruaci(C1, C2);
  n = expectRow(expected.rows, 'NPCR, A against B', npcr, label) + ...
      expectRow(expected.rows, 'UACI, A against B', uaci, label);
  rows = expected.rows;
  for p = 1:numel(npcr)
    npcrRow = rows(strcmp({rows.metric}, 'NPCR, A against B'))(p);
    uaciRow = rows(strcmp({rows.metric}, 'UACI, A against B'))(p);
    assert(v.npcrPass(p, 1) == strcmp(npcrRow.verdict, 'pass'), '%s: NPCR verdict', label);
    assert(v.uaciPass(p, 1) == strcmp(uaciRow.verdict, 'pass'), '%s: UACI verdict', label);
  end
  values = expected.critical_values;
  npcrValues = values(strncmp({values.test}, 'NPCR N*', 7));
  uaciValues = values(strncmp({values.test}, 'UACI U*', 7));
  for level = 1:3
    assert(number(npcrValues(level).alpha) == v.alpha(level) && ...
           number(npcrValues(level).low) == v.npcrCritical(level), ...
           '%s: N* %d', label, level);
    assert(number(uaciValues(level).low) == v.uaciCritical(level, 1) && ...
           number(uaciValues(level).high) == v.uaciCritical(level, 2), ...
           '%s: U* %d', label, level);
  end
  n = n + 6;
end

function C2 = nudged(I, cipher, rounds, key)
  % The cipher image of I with one pixel changed by one.
  J = I;
  J(1) = mod(J(1) + 1, 256);
  if strcmp(cipher, 'cube')
    state = warning('off', 'chaosmix:lossyPermutation');
    C2 = cubemix(J, rounds, key);
    warning(state);
  else
    C2 = foldmix(J, rounds, key);
  end
end

function n = expectRow(rows, metric, values, label)
  matching = rows(strcmp({rows.metric}, metric));
  assert(numel(matching) == numel(values), '%s: %d rows of %s', label, numel(matching), metric);
  for p = 1:numel(values)
    assert(sameNumber(values(p), matching(p).value), '%s: %s, plane %d: %.17g, the table %s', ...
           label, metric, p, values(p), num2str(matching(p).value, 17));
  end
  n = numel(values);
end

function n = expectCriterion(rows, metric, bounds, label)
  matching = rows(strcmp({rows.metric}, metric));
  for p = 1:numel(matching)
    assert(isequal([matching(p).low, matching(p).high](1:numel(bounds)), bounds), ...
           '%s: the criterion of %s', label, metric);
  end
  n = numel(matching);
end

function assertSameCriterion(mine, theirs, where)
  % The criterion as text, its kind and its bounds (null in JSON, NaN here where none).
  assert(strcmp(mine.criterion, theirs.criterion) && strcmp(mine.kind, theirs.kind), ...
         '%s: criterion %s %s, the tool %s %s', where, mine.kind, mine.criterion, theirs.kind, ...
         theirs.criterion);
  assert(sameNumber(mine.low, theirs.low) && sameNumber(mine.high, theirs.high), ...
         '%s: bounds', where);
  switch theirs.kind
    case 'within'
      assert(isfinite(mine.low) && isfinite(mine.high), '%s: interval', where);
    case 'none'
      assert(isnan(mine.low) && isnan(mine.high), '%s: bounds of no criterion', where);
    otherwise
      assert(isfinite(mine.low) && isnan(mine.high), '%s: bound', where);
  end
end

function same = sameNumber(mine, theirs)
  % The tool writes non-finite numbers as null.
  theirs = number(theirs);
  if isempty(theirs)
    same = ~isfinite(mine);
  else
    same = mine == theirs;
  end
end

function result = runTool(tool, arguments)
  % The tool's JSON with every number kept as its text: jsondecode rounds some 17-digit numbers
  % to a neighbouring double, str2double (strtod) rounds them exactly.
  [status, output] = system(sprintf('"%s" %s 2>/dev/null', tool, arguments));
  assert(status == 0, 'chaosmix %s failed: %s', arguments, output);
  result = jsondecode(regexprep(output, '(":\s*)(-?[0-9][0-9.eE+-]*)', '$1"$2"'));
end

function v = number(text)
  % A number of the tool's JSON: its text, or [] for null (a non-finite number); numbers of
  % our own results pass unchanged.
  if ischar(text)
    v = str2double(text);
  else
    v = text;
  end
end

function I = readImage(file)
  state = warning('off', 'all');  % GraphicsMagick's remarks on the colour profile
  I = double(imread(file));
  warning(state);
end

function removeDirectory(directory)
  confirm_recursive_rmdir(false);
  rmdir(directory, 's');
end

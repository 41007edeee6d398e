% SPDX-License-Identifier: BSD-3-Clause
function vectors_test(tableFile, dataDir)
  % Every row of the frozen ciphertexts (tests/vectors/ciphertexts.tsv, from an independent
  % implementation) through the four deliverables on the path: inline images as double arrays,
  % file: rows as double(imread(file)), outputs compared octet for octet or by their SHA-256.
  rows = readTable(tableFile);
  assert(numel(rows) == 118, 'read %d rows, not 118', numel(rows));
  functions = struct('cube', struct('encrypt', @cubemix, 'decrypt', @cubeunmix), ...
                     'fold', struct('encrypt', @foldmix, 'decrypt', @foldunmix));
  state = warning('off', 'chaosmix:lossyPermutation');
  restore = onCleanup(@() warning(state));
  failures = {};
  for i = 1:numel(rows)
    row = rows{i};
    if strncmp(row.input, 'file:', 5)
      image = double(imread(fullfile(dataDir, row.input(6:end))));
    else
      image = reshape(hexOctets(row.input), [row.rows, row.columns, row.planes]);
    end
    assert(isequal(size(image, 1), row.rows) && isequal(size(image, 2), row.columns) && ...
           isequal(size(image, 3), row.planes), 'line %d: the input has the wrong shape', ...
           row.line);
    fn = functions.(row.cipher).(row.direction);
    result = fn(image, row.rounds, hexOctets(row.key));
    octets = result(:)';
    if ~isequal(size(result), size(image)) || any(octets ~= fix(octets)) || ...
       any(octets < 0 | octets > 255)
      failures{end + 1} = sprintf('line %d: the result is no image of octets', row.line);
    elseif strncmp(row.output, 'sha256:', 7)
      digest = hash('sha256', char(octets));
      if ~strcmp(digest, row.output(8:end))
        failures{end + 1} = sprintf('line %d: SHA-256 %s, expected %s', row.line, digest, ...
                                    row.output(8:end));
      end
    else
      expected = hexOctets(row.output);
      differing = find(octets ~= expected);
      if ~isempty(differing)
        failures{end + 1} = sprintf('line %d: %d of %d octets differ, first at octet %d', ...
                                    row.line, numel(differing), numel(expected), differing(1));
      end
    end
  end
  assert(isempty(failures), '%d rows differ:\n%s', numel(failures), strjoin(failures, "\n"));
  printf('all %d frozen rows give their ciphertexts in Octave\n', numel(rows));
end

function rows = readTable(file)
  fid = fopen(file, 'r');
  assert(fid >= 0, 'cannot open %s', file);
  closeFile = onCleanup(@() fclose(fid));
  rows = {};
  header = false;
  line = 0;
  while true
    text = fgetl(fid);
    if ~ischar(text)
      break;
    end
    line = line + 1;
    if isempty(text) || text(1) == '#'
      continue;
    end
    fields = strsplit(text, "\t");
    assert(numel(fields) == 9, 'line %d: expected 9 fields', line);
    if ~header
      assert(strcmp(fields{1}, 'cipher'), 'line %d: unexpected header', line);
      header = true;
      continue;
    end
    rows{end + 1} = struct('line', line, 'cipher', fields{1}, 'direction', fields{2}, ...
                           'rows', str2double(fields{3}), 'columns', str2double(fields{4}), ...
                           'planes', str2double(fields{5}), 'rounds', str2double(fields{6}), ...
                           'key', fields{7}, 'input', fields{8}, 'output', fields{9});
  end
end

function octets = hexOctets(hex)
  octets = sscanf(hex, '%2x')';
  assert(numel(octets) * 2 == numel(hex), 'bad hex %s', hex);
end

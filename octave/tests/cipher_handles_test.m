% SPDX-License-Identifier: BSD-3-Clause
function cipher_handles_test()
  % A cipher of one's own, written in Octave as two function handles, through cipheranalysis:
  % the whole report (rows, probes, attack, calls, HTML), its key changes (bit flips of a uint8
  % or char key, perturbkey for any other), the errors of a cipher that misbehaves and of bad
  % arguments, and the progress lines of a long run.
  gray = test_image([16 16]);
  colour = test_image([16 16 3]);
  key = uint8(1:16);

  % A keystream XOR, gray and colour: rows for every plane, the probes see an affine cipher,
  % the attack decrypts it without the key, the calls are counted.
  for image = {gray, colour}
    I = image{1};
    note_call('reset');
    [report, details] = cipheranalysis(I, @xor_cipher, @xor_cipher, key);
    log = note_call();
    planes = {'gray'};
    if size(I, 3) == 3
      planes = {'R', 'G', 'B'};
    end
    ids = strcat({report.id}, '/', {report.plane});
    assert(numel(unique(ids)) == numel(ids), 'row ids repeat');
    for id = {'histogram_chi_square_cipher', 'global_entropy_cipher', ...
              'npcr_plaintext_sensitivity_cases_passing', 'uaci_key_sensitivity_mean'}
      for plane = planes
        assert(any(strcmp(ids, [id{1} '/' plane{1}])), 'no row %s for %s', id{1}, plane{1});
      end
    end
    assert(~any(strncmp({report.id}, 'cube_', 5)));
    assert(isequal({details.rows.id}, {report.id}));
    % The cipher is given uint8 arrays of the image's own size.
    assert(isequal(log.shapes, {['uint8 ' mat2str(size(I))]}), 'given %s', strjoin(log.shapes));
    passing = report(strcmp({report.id}, 'npcr_plaintext_sensitivity_cases_passing'));
    assert(all(strcmp({passing.verdict}, 'fail')) && all([passing.value] == 0));
    assert(report(strcmp({report.id}, 'round_trip_differing_octets')).value == 0);
    assert(isequal(details.cipher, double(xor_cipher(I, key))));
    assert(isequal(details.decrypted, double(I)));
    probes = details.probes;
    assert(flagged(probes, 'gf2_affine') && ~flagged(probes, 'histogram_preserved'));
    assert(details.attack.success && details.attack.recovered_octets == numel(I));
    assert(details.calls.encrypt > 128 && details.calls.decrypt >= 1);
    assert(log.calls == details.calls.encrypt + details.calls.decrypt);
    assert(strcmp(details.title, 'Xor_cipher cipher'));
    assert(strcmp(fact(details, 'failing_key_bits'), 'flipped key bits that fail (of 128)'), ...
           'the key bits fact is %s', fact(details, 'failing_key_bits'));
  end

  % A permutation only (a double image is read as the built-in form reads it): the histogram is
  % kept, the attack undoes the permutation; the HTML report and the name.
  file = [tempname() '.html'];
  [report, details] = cipheranalysis(double(gray), @permute_cipher, @unpermute_cipher, key, ...
                                     'report', file, 'name', 'shuffle', 'seed', 3);
  text = fileread(file);
  delete(file);
  % A permutation of octets is linear over GF(2) as well.
  assert(flagged(details.probes, 'histogram_preserved') && flagged(details.probes, 'gf2_affine'));
  assert(details.attack.success);
  assert(strcmp(details.title, 'Shuffle cipher') && strcmp(fact(details, 'seed'), '3'));
  assert(~isempty(strfind(text, 'Shuffle cipher')) && ~isempty(strfind(text, 'data:image/png')));
  assert(report(strcmp({report.id}, 'round_trip_differing_octets')).value == 0);

  % Key changes of a uint8 or char key: each bit flipped once (of a long key, 256 spread
  % evenly), handed to the cipher in the key's own class and size.
  cases = {
    % key, the bits flipped
    uint8([7 200]), 0:15
    'abc', 0:23
    uint8(reshape(1:40, 2, 20)), floor((0:255) * 320 / 256)
  };
  for c = 1:rows(cases)
    base = cases{c, 1};
    note_call('reset');
    [~, details] = cipheranalysis(gray, @xor_cipher, @xor_cipher, base);
    log = note_call();
    changes = numel(cases{c, 2});
    assert(strcmp(fact(details, 'failing_key_bits'), ...
                  sprintf('flipped key bits that fail (of %d)', changes)));
    flipped = [];
    for k = 1:numel(log.keys)
      other = log.keys{k};
      assert(strcmp(class(other), class(base)) && isequal(size(other), size(base)));
      bits = find(bitunpack(uint8(other(:)')) ~= bitunpack(uint8(base(:)'))) - 1;
      assert(numel(bits) <= 1);
      flipped = union(flipped, bits);
    end
    assert(isequal(flipped, cases{c, 2}), 'key %d: flipped bits differ', c);
    named = fact(details, 'flipped_key_bit');
    assert(~isempty(regexp(named, '^bit \d of key octet \d+ \(from 0\)$', 'once')), named);
  end

  % A real-valued key ([x0 mu] of a logistic map) with perturbkey, i from 0.
  note_call('reset');
  perturb = @(key, i) perturbed(key, i);
  [report, details] = cipheranalysis(gray, @logistic_cipher, @logistic_cipher, ...
                                     [0.3141592653589793 3.99], 'perturbkey', perturb, ...
                                     'perturbations', 12);
  log = note_call();
  assert(isequal(unique(log.indices), 0:11), 'perturbkey was given i = %s', mat2str(log.indices));
  assert(strcmp(fact(details, 'failing_key_bits'), 'flipped key bits that fail (of 12)'));
  assert(strncmp(fact(details, 'flipped_key_bit'), 'perturbkey(key, ', 16));
  assert(report(strcmp({report.id}, 'npcr_key_sensitivity_mean')).value > 0);
  % perturbkey comes before bit flips for a uint8 key too, 128 changes by default.
  [~, details] = cipheranalysis(gray, @xor_cipher, @xor_cipher, key, 'perturbkey', @(k, i) k + 1);
  assert(strcmp(fact(details, 'failing_key_bits'), 'flipped key bits that fail (of 128)'));

  % Errors: a cipher that misbehaves ends the call with a message naming the call; bad
  % arguments are refused before any call of the cipher. Each leaves the session working.
  double_key = [0.3 3.99];
  errors = {
    % encrypt, decrypt, image, key, options, expected message (a regular expression)
    @shorter, @xor_cipher, gray, key, {}, ...
      ['the encrypt handle @shorter returned a 15 x 16 uint8 array for an image of 16 x 16; ' ...
       'it should return a real uint8 array of the image''s size']
    @as_double, @xor_cipher, gray, key, {}, ...
      'the encrypt handle @as_double returned a 16 x 16 double array for an image of 16 x 16;'
    @xor_cipher, @first_plane, colour, key, {}, ...
      'the decrypt handle @first_plane returned a 16 x 16 uint8 array for an image of 16 x 16 x 3;'
    @xor_cipher, @as_complex, gray, key, {}, ...
      'the decrypt handle @as_complex returned a 16 x 16 complex double array'
    @xor_cipher, @nothing, gray, key, {}, ...
      'the decrypt handle @nothing failed: .*'
    @xor_cipher, @raises, gray, key, {}, ...
      'the decrypt handle @raises failed: the cipher''s own failure, 16 x 16$'
    @picky, @xor_cipher, gray, key, {}, ...
      ['the encrypt handle @picky under key change \d+ \(bit \d of key octet \d+\) failed: ' ...
       'not this key$']
    @logistic_cipher, @logistic_cipher, gray, double_key, ...
      {'perturbkey', @(k, i) error('no key %d', i)}, ...
      'the perturbkey handle @\(k, i\) error \(''no key %d'', i\) failed for i = \d+: no key \d+$'
    @xor_cipher, @xor_cipher, gray, double_key, {}, ...
      '^cipheranalysis: A key other than a uint8 or char array needs ''perturbkey'', @perturb'
    @xor_cipher, @xor_cipher, gray, uint8([]), {}, ...
      'The key is empty: key sensitivity needs key bits\.$'
    @xor_cipher, @xor_cipher, gray, key, {'colour', 1}, ...
      'Options come as name-value pairs: ''seed'' \(a whole number\), ''report'''
    @xor_cipher, @xor_cipher, gray, key, {'seed'}, 'Options come as name-value pairs'
    @xor_cipher, @xor_cipher, gray, key, {'perturbkey', 'perturb'}, ...
      'Options come as name-value pairs'
    @xor_cipher, @xor_cipher, gray, double_key, {'perturbkey', @(k, i) k, 'perturbations', 0}, ...
      'Options come as name-value pairs'
    @xor_cipher, @xor_cipher, gray, key, {'perturbations', 8}, ...
      '''perturbations'' is the number of keys ''perturbkey'' gives: give ''perturbkey'' too\.'
    @xor_cipher, 'fold', gray, key, {}, 'The decrypt function should be a function handle'
    @xor_cipher, @xor_cipher, int16(gray), key, {}, ...
      'Elements in matrix should be of double or uint8 type\.'
    @xor_cipher, @xor_cipher, gray(:, :, [1 1]), key, {}, 'Colour images should have three planes\.'
  };
  for e = 1:rows(errors)
    note_call('reset');
    message = '';
    try
      cipheranalysis(errors{e, 3}, errors{e, 1}, errors{e, 2}, errors{e, 4}, errors{e, 5}{:});
    catch failure
      message = failure.message;
    end
    assert(~isempty(regexp(message, errors{e, 6}, 'once')), 'case %d: the message is "%s"', ...
           e, message);
    log = note_call();
    if isempty(strfind(errors{e, 6}, ' handle @'))  % an argument error: no call was made
      assert(log.calls == 0, 'case %d: %d calls before the argument error', e, log.calls);
    end
    [~, details] = cipheranalysis(gray, @xor_cipher, @xor_cipher, key);
    assert(details.attack.success, 'case %d: the next call failed', e);
  end

  % Too few arguments and too many outputs, as the built-in form says them.
  for c = {{@() cipheranalysis(gray, @xor_cipher, @xor_cipher), 'At least four input arguments'}
           {@() nthargout(3, @cipheranalysis, gray, @xor_cipher, @xor_cipher, key), ...
            'Too many output arguments'}}'
    message = '';
    try
      c{1}{1}();
    catch failure
      message = failure.message;
    end
    assert(~isempty(strfind(message, c{1}{2})), 'the message is "%s"', message);
  end

  % Progress: nothing from a short run; a long run (a cipher slowed down) says where it is,
  % first after 2 s and then at most once a second.
  assert(isempty(evalc('cipheranalysis(gray, @xor_cipher, @xor_cipher, key);')));
  small = gray(1:8, 1:8);
  started = tic;
  output = evalc('cipheranalysis(small, @slow_xor_cipher, @slow_xor_cipher, uint8(5));');
  seconds = toc(started);
  lines = strsplit(strtrim(output), "\n");
  assert(seconds > 2.5, 'the slow run took %.1f s only', seconds);
  pattern = '^cipheranalysis: part \d of \d \([^)]+\), \d+ cipher calls? so far$';
  assert(~isempty(output) && all(~cellfun(@isempty, regexp(lines, pattern, 'once'))), ...
         'the progress lines are: %s', output);
  assert(numel(lines) <= ceil(seconds - 2) + 1, '%d lines in %.1f s', numel(lines), seconds);

  printf('cipheranalysis analysed ciphers written as function handles\n');
end

function I = test_image(extents)
  I = uint8(mod(reshape(0:prod(extents) - 1, extents) * 37 + 11, 256));
end

function yes = flagged(probes, id)
  yes = probes(strcmp({probes.id}, id)).flagged;
end

function value = fact(details, id)
  facts = details.facts;
  match = facts(strcmp({facts.id}, id));
  if strcmp(id, 'failing_key_bits')
    value = match.name;  % its name says "(of N)"
  else
    value = match.value;
  end
end

% The calls the ciphers below note: their number, the images' classes and sizes, the keys
% other than the first, and the i that perturbkey was given.
function log = note_call(image, key)
  persistent state;
  if isempty(state) || (nargin == 1 && strcmp(image, 'reset'))
    state = struct('calls', 0, 'shapes', {{}}, 'keys', {{}}, 'first', [], 'indices', []);
  end
  if nargin == 2
    state.calls += 1;
    shape = [class(image) ' ' mat2str(size(image))];
    if isempty(state.shapes) || ~strcmp(state.shapes{end}, shape)
      state.shapes{end + 1} = shape;
    end
    if isempty(state.first)
      state.first = key;
    elseif ~isequal(key, state.first)
      state.keys{end + 1} = key;  % the same key may come more than once
    end
  elseif nargin == 1 && isnumeric(image)
    state.indices(end + 1) = image;
  end
  log = state;
end

function out = xor_cipher(image, key)
  note_call(image, key);
  stream = uint8(key(mod(0:numel(image) - 1, numel(key)) + 1));
  out = bitxor(image, reshape(stream, size(image)));
end

function out = slow_xor_cipher(image, key)
  pause(0.015);
  out = xor_cipher(image, key);
end

% A permutation of the cells drawn from the key's first octet, the same in every plane.
function order = permutation(image, key)
  [~, order] = sort(mod((1:rows(image) * columns(image)) * 7919 + double(key(1)) * 104729, 65521));
end

function out = permute_cipher(image, key)
  note_call(image, key);
  order = permutation(image, key);
  out = image;
  for p = 1:size(image, 3)
    plane = image(:, :, p);
    out(:, :, p) = reshape(plane(order), rows(image), columns(image));
  end
end

function out = unpermute_cipher(image, key)
  note_call(image, key);
  order = permutation(image, key);
  out = image;
  for p = 1:size(image, 3)
    plane = image(:, :, p);
    restored = plane;
    restored(order) = plane(:);
    out(:, :, p) = restored;
  end
end

% The keystream of a logistic map from the key [x0 mu].
function out = logistic_cipher(image, key)
  note_call(image, key);
  x = key(1);
  stream = zeros(size(image), 'uint8');
  for i = 1:numel(image)
    x = key(2) * x * (1 - x);
    stream(i) = mod(floor(x * 256), 256);
  end
  out = bitxor(image, stream);
end

function key = perturbed(key, i)
  note_call(i);
  key(1) += 1e-15 * (i + 1);
end

function out = shorter(image, key)
  out = xor_cipher(image(1:end - 1, :), key);
end

function out = as_double(image, key)
  out = double(xor_cipher(image, key));
end

function out = first_plane(image, key)
  out = image(:, :, 1);
end

function out = as_complex(image, key)
  out = complex(image, image);
end

function nothing(image, key)
end

function out = raises(image, key)
  error('chaosmix:test', 'the cipher''s own failure, %d x %d', rows(image), columns(image));
end

% Encrypts under the first key it is given only.
function out = picky(image, key)
  log = note_call(image, key);
  if ~isequal(key, log.first)
    error('not this key');
  end
  out = xor_cipher(image, key);
end

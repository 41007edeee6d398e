% CIPHERANALYSIS  Security analysis of a cipher on an image: the table of `chaosmix analyze`.
%
%   REPORT = cipheranalysis(I, CIPHER, ROUNDS, KEY)
%   [REPORT, DETAILS] = cipheranalysis(I, CIPHER, ROUNDS, KEY, 'seed', S, 'report', FILE)
%   [REPORT, DETAILS] = cipheranalysis(I, @ENCRYPT, @DECRYPT, KEY, ...)   (a cipher of one's own)
%
%   I        a real double image: gray M x N, or colour M x N x 3 for the fold cipher;
%            elements are read like the cipher functions read theirs.
%   CIPHER   'cube' or 'fold'.
%   ROUNDS   the round count (at least 1), read like the cipher functions' ROUNDS.
%   KEY      16 elements, read like the cipher functions' KEY.
%   'seed'   S, a whole number (default 1): chooses the 100 changed octets of the
%            summary, the changed pixel and flipped key bit of the detail, and the local
%            entropy blocks.
%   'report' FILE: also writes the self-contained HTML report (images, histograms,
%            adjacent-pixel plots, the tables, the attack, the damaged and decrypted
%            images) to FILE, replacing it.
%   REPORT   a struct array, one element per row of the table, with the fields
%              id         the measurement for programs, e.g.
%                         'npcr_plaintext_sensitivity_cases_passing' (unique with the
%                         plane; docs/analysis.md lists them)
%              metric     its label, e.g. 'NPCR, plaintext sensitivity, cases passing'
%              plane      'gray', 'R', 'G', 'B' or ''
%              value      the measured number;  text  the value as the table writes it
%              unit       '%', 'bits', 'dB', 'MB/s' or '';  decimals  as the table writes it
%              ideal      the ideal value (NaN when none)
%              criterion  the test at alpha = 0.05 as text, e.g. '> 99.5893'
%              kind, low, high  the same as numbers: kind 'above', 'below', 'within',
%                         'abs_below', 'equal' or 'none'; high only for 'within' (NaN
%                         where there is no bound)
%              verdict    'pass', 'fail' or 'info'
%              note       a remark, e.g. the blocks of the local entropy
%   DETAILS  the whole report as `chaosmix analyze --json` has it, field for key: schema
%            (1), title, facts (a struct array: id, name, value; the cipher, the image, the
%            changed pixel, the flipped key bit, the failing changed octets and key bits,
%            ...), rows (REPORT), critical_values (a struct array: id, test, alpha,
%            criterion, kind, low, high, decimals, at alpha = 0.05, 0.01 and 0.001), detail
%            (rows as REPORT's: NPCR and UACI of the one changed pixel and the one flipped
%            key bit), failing (changed_octets, octets, key_bits), robustness (a struct
%            array: id, damage, kind, level, psnr and ssim per plane of the decrypted damaged
%            cipher image), attack (the chosen-plaintext attack on I: method, covered,
%            limitation, chosen_images, recovered_octets, total_octets, lost_cells, success,
%            seconds, remark); then cipher and decrypted (the images).
%
%   The numbers are those of `chaosmix analyze --seed S --json` on the same image; the
%   speed rows depend on the machine.
%
%   A cipher of one's own, written in Octave or MATLAB: the second argument a function
%   handle selects this form, and the analysis is the same (the same REPORT and DETAILS,
%   the probes and the attack section, DETAILS.calls counting the calls of each part, the
%   HTML report).
%   ENCRYPT, DECRYPT  function handles called as C = ENCRYPT(P, K) and P = DECRYPT(C, K):
%            the image comes as uint8 of the image's own size (M x N, or M x N x 3), and
%            each must return a real uint8 array of that size. Anything else, and an error
%            raised inside them, ends the analysis with an error naming the call (the handle,
%            and the key change it ran under) and carrying the function's message.
%   I        a real double image (read as in the form above) or a uint8 one.
%   KEY      the cipher's key, handed to the handles as given. Key sensitivity needs keys
%            that differ from it a little: of a uint8 or char array (any length, elements
%            taken in Octave's order), each bit is flipped in turn (of a key longer than 32
%            octets, 256 bits spread over it), the flipped key keeping the class and size;
%            any other key needs 'perturbkey'.
%   'perturbkey'  @PERTURB: PERTURB(KEY, i) returns the i-th changed key, i from 0 (as the
%            report numbers the changes): 0, 1, ..., N - 1.
%   'perturbations'  N, a whole number >= 1 (default 128): how many 'perturbkey' gives.
%   'name'   the cipher's name in the report (default: the encrypt function's name, or
%            'anonymous'); 'seed' and 'report' as above.
%   Every argument is checked before the first call of ENCRYPT. A long analysis says now and
%   then (after 2 s, at most once a second) which part runs and how many calls it has made;
%   Ctrl-C stops it between two calls (in Octave, inside one too).
%
%   Example:
%     I = double(imread('camera.png'));
%     key = [12 250 7 99 0 31 128 64 200 5 17 240 33 1 77 160];
%     report = cipheranalysis(I, 'fold', 3, key, 'report', 'camera-fold.html');
%     for row = report'
%       printf('%-36s %-4s %12.4f %-22s %s\n', row.metric, row.plane, row.value, ...
%              row.criterion, row.verdict);
%     end
%
%   Example, a cipher of one's own: a keystream XOR (the key repeated over the image),
%   which the probes and the attack see through:
%     xor = @(P, K) bitxor(P, reshape(K(mod(0:numel(P) - 1, numel(K)) + 1), size(P)));
%     I = imread('camera.png');
%     [report, details] = cipheranalysis(I(1:64, 1:64), xor, xor, uint8(1:16), 'name', 'xor');
%     [{details.probes.id}; {details.probes.flagged}]
%     details.attack.success
%   A key of numbers, for instance [x0 mu] of a logistic map, with 'perturbkey':
%     cipheranalysis(I, @logenc, @logdec, [0.31 3.99], ...
%                    'perturbkey', @(K, i) K + [1e-15 * (i + 1), 0]);
%
%   See also NPCRUACI, IMENTROPY, LOCALENTROPY, ADJCORR, FOLDMIX, CUBEMIX.

% SPDX-License-Identifier: BSD-3-Clause

%!function row = find_row (report, metric, plane)
%!  row = report(strcmp ({report.metric}, metric) & strcmp ({report.plane}, plane));
%!  assert (numel (row), 1);
%!endfunction

%!test  # the demo figures of docs/analysis.md (fold, 3 rounds, seed 1)
%! I = double (imread ('camera.png'));
%! key = hex2dec (reshape ('3a915c07e24fb816d36e29a471c50b59', 2, [])')';
%! [report, details] = cipheranalysis (I, 'fold', 3, key);
%! assert (find_row (report, 'Histogram chi-square, cipher', 'gray').value, 242.01, 5e-3);
%! row = find_row (details.detail, 'NPCR, plaintext sensitivity', 'gray');
%! assert (row.value, 99.6281, 5e-5);
%! assert ({row.id, row.criterion, row.kind, row.verdict},
%!         {'npcr_plaintext_sensitivity', '> 99.5893', 'above', 'pass'});
%! assert (find_row (report, 'Correlation vertical, cipher', 'gray').kind, 'abs_below');
%! assert (find_row (details.detail, 'NPCR, key sensitivity', 'gray').verdict, 'fail');
%! row = find_row (report, 'NPCR, plaintext sensitivity, cases passing', 'gray');
%! assert ({row.value, row.criterion, row.verdict}, {43, '> 92', 'fail'});
%! assert (numel (details.robustness), 14);
%! assert (details.robustness(3).damage, 'salt and pepper, density 0.01');
%! assert (details.robustness(3).psnr, 21.39, 5e-3);
%! assert ([details.attack.chosen_images, details.attack.success], [28, true]);
%! assert (find_row (report, 'Local entropy, cipher', 'gray').value, 7.903238, 5e-7);
%! assert (find_row (report, 'Round trip, octets that differ', '').value, 0);
%! assert (details.facts(strcmp ({details.facts.id}, 'changed_pixel')).value, ...
%!         'row 360, column 55 of plane 1 (from 0)');
%! assert (details.cipher, foldmix (I, 3, key));
%! assert (details.decrypted, I);
%! assert (numel (details.critical_values) > 0 && all ([details.critical_values.alpha] > 0));
%! assert (isequal ({details.rows.id}, {report.id}) && details.schema == 1);

%!test  # the cube cipher, a colour image, the seed and the HTML report
%! I = double (imread ('camera.png'))(1:64, 1:48);
%! report = cipheranalysis (I, 'cube', 2, 1:16);
%! assert (any (strcmp ({report.metric}, 'Cube permutation, cells no source reaches')));
%! state = warning ('off', 'all');  # GraphicsMagick's remark on the colour profile
%! C = double (imread ('astronaut.png'))(1:64, 1:48, :);
%! warning (state);
%! a = cipheranalysis (C, 'fold', 1, 1:16, 'seed', 5);
%! assert (sum (strcmp ({a.metric}, 'Global entropy, cipher')), 3);
%! b = cipheranalysis (C, 'fold', 1, 1:16, 'seed', 6);
%! assert (find_row (a, 'NPCR, plaintext sensitivity, mean', 'R').value
%!         != find_row (b, 'NPCR, plaintext sensitivity, mean', 'R').value);
%! file = [tempname() '.html'];
%! cipheranalysis (C, 'fold', 1, 1:16, 'report', file);
%! text = fileread (file);
%! delete (file);
%! assert (! isempty (strfind (text, 'data:image/png;base64,')));
%! assert (! isempty (strfind (text, 'NPCR, key sensitivity')));
%! assert (numel (strfind (text, 'data:image/png;base64,')), 3 + 2 * 14);
%! assert (! isempty (strfind (text, 'necessary, not sufficient')));

%!error <At least four input arguments are required\.> cipheranalysis (1, 'fold', 1)
%!error <Too many output arguments\.> [a, b, c] = cipheranalysis (1, 'fold', 1, 1:16)
%!error <Elements in matrix should be of double type\.> cipheranalysis (uint8 (1), 'fold', 1, 1:16)
%!error <The cipher should be 'cube', 'fold' or the handle> cipheranalysis (1, 'aes', 1, 1:16)
%!error <Elements in second matrix should be of double type\.>
%! cipheranalysis (1, 'fold', int8 (1), 1:16)
%!error <Elements in second matrix should be of double type\.>
%! cipheranalysis (1, 'fold', 1, uint8 (1:16))
%!error <Key should be 16 bits in length\.> cipheranalysis (1, 'fold', 1, 1:15)
%!error <Sparse arguments are not supported> cipheranalysis (1, 'fold', sparse (1), 1:16)
%!error <Round count should not be empty\.> cipheranalysis (1, 'fold', [], 1:16)
%!error <The round count should be at least 1\.> cipheranalysis (1, 'fold', 0, 1:16)
%!error <Currently only gray-scale images are supported\.>
%! cipheranalysis (ones (2, 2, 3), 'cube', 1, 1:16)
%!error <Colour images should have three planes\.> cipheranalysis (ones (2, 2, 2), 'fold', 1, 1:16)
%!error <The image has no elements\.> cipheranalysis (zeros (0, 2), 'fold', 1, 1:16)
%!error <Options come as name-value pairs> cipheranalysis (1, 'fold', 1, 1:16, 'seed')
%!error <Options come as name-value pairs> cipheranalysis (1, 'fold', 1, 1:16, 'seed', -1)
%!error <Options come as name-value pairs> cipheranalysis (1, 'fold', 1, 1:16, 'colour', 1)
%!error <The report could not be written>
%! cipheranalysis (1, 'fold', 1, 1:16, 'report', '/nonexistent/a.html')
